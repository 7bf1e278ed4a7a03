#pragma once

#include "Platform/Image/Bitmap.h"

#include <functional>
#include <memory>
#include <string>

namespace lumetra {

class SerialQueue;

// The latest decoded video frame at once, the newest requested time decoded in the background.
// A caller on the render path never waits: it gets the newest frame there is and, when that is
// not of the time it asked for, starts a decode of that time on the cache's serial queue; while a
// decode runs, only the newest request waits behind it. The decoding function is the owner's and
// runs only on the queue, never under the cache's lock. Scheduled work holds the cache weakly:
// once the cache is destroyed it runs nothing more, and destroying it never waits for a decode in
// progress (its queue is wound down on a thread of its own). frame is thread safe.
class AsyncVideoFrameCache {
public:
    using Frame = std::shared_ptr<const Bitmap>;
    // One frame for a time in seconds; none on failure. May be slow.
    using Decoder = std::function<Frame(double seconds)>;

    // A requested time may be served by any frame within 1/30 s; the owners give it to their
    // frame generators as the tolerance before and after.
    static constexpr double seekTolerance = 1.0 / 30.0;

    AsyncVideoFrameCache(std::string label, Decoder decoder);
    ~AsyncVideoFrameCache();
    AsyncVideoFrameCache(const AsyncVideoFrameCache&) = delete;
    AsyncVideoFrameCache& operator=(const AsyncVideoFrameCache&) = delete;

    // The newest decoded frame (none before the first), scheduling a decode of seconds when it
    // is not that frame's time (compared exactly) and none is in flight.
    Frame frame(double seconds);

    // Runs work on the cache's queue, in order with the decodes, unless the cache is gone by
    // then: the owner's setup (opening the file) happens where its decoder lives.
    void perform(std::function<void()> work);

    // Waits until no decode is scheduled or running. For tests and benchmarks; never on the
    // main thread of the application.
    void waitUntilIdle();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace lumetra
