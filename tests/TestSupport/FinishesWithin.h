#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace lumetra::testing {

// Runs body on a thread of its own and waits at most seconds for it: a hang fails the test
// instead of stopping the run. A body that never finishes is left behind on its thread, so it
// must not refer to what the test destroys after a failure (reset a unique_ptr inside it).
inline bool finishesWithin(double seconds, std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

}  // namespace lumetra::testing
