#pragma once

#include "Platform/Runtime/RepeatingScheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumetra {

// Hands the allocator's free pages back to the system now and then. Pictures of many sizes
// (textures, frames, encoders' buffers) come and go as looks and cameras change; freed, they
// leave holes in malloc's heaps that later requests of other sizes do not fill, and the process
// keeps the pages. Every interval, one trim runs off the main thread; a tick while one still
// runs adds none. Main thread, except the trim.
class HeapTrimmer {
public:
    using Hop = std::function<void(std::function<void()>)>;

    struct Parts {
        RepeatingScheduler schedule;  // the main queue's timer
        Hop hop;                      // onto a queue of its own
        std::function<void()> trim;   // malloc_trim(0)
        double intervalSeconds = 30;
    };

    // The main queue's timer, a queue of its own and malloc_trim (a slow one is logged).
    static Parts production();

    explicit HeapTrimmer(Parts parts);
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    // Trims handed off so far.
    std::uint64_t trimsStarted() const { return state_->started.load(); }

private:
    struct State {
        std::atomic<bool> running{false};
        std::atomic<std::uint64_t> started{0};
    };
    void tick();

    Parts parts_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::function<void()> cancel_;
};

}  // namespace lumetra
