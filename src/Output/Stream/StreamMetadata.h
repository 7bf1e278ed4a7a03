#pragma once

#include <cstdint>

namespace lumetra {

// What is streamed, as the publisher announces it and sizes its send backlog by.
struct StreamMetadata {
    int width = 0;
    int height = 0;
    double fps = 30.0;
    std::int64_t videoBitrate = 0;  // bit/s
    std::int64_t audioBitrate = 128000;

    friend bool operator==(const StreamMetadata&, const StreamMetadata&) = default;
};

}  // namespace lumetra
