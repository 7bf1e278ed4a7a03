#pragma once

// Asio's side of an IOQueue, for the sources of this folder only.

#include <asio.hpp>

#include <optional>

namespace lumetra {

struct IOQueueCore {
    using Strand = asio::strand<asio::io_context::executor_type>;

    asio::io_context context{1};
    Strand strand{context.get_executor()};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
        context.get_executor()};
};

}  // namespace lumetra
