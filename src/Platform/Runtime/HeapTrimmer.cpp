#include "Platform/Runtime/HeapTrimmer.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <malloc.h>

#include <chrono>

namespace lumetra {

namespace {

// A trim that takes this long is logged.
constexpr double slowTrimMs = 20;

}  // namespace

HeapTrimmer::Parts HeapTrimmer::production() {
    Parts parts;
    parts.schedule = mainQueueRepeatingScheduler();
    // At the normal nice value: the trim holds each heap's lock in turn, and a thread below
    // the others' priority would keep it while the cores are busy, holding them all up.
    auto queue = std::make_shared<SerialQueue>("dev.korrin.lumetra.heap-trim");
    parts.hop = [queue](std::function<void()> work) { queue->async(std::move(work)); };
    parts.trim = [] {
        const auto start = std::chrono::steady_clock::now();
        ::malloc_trim(0);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // The allocator holds each heap's lock while it trims it: a long trim holds up the
        // threads that allocate meanwhile.
        if (ms >= slowTrimMs) {
            Log::diagnostics.info("[Memory] a heap trim took {:.0f} ms", ms);
        }
    };
    return parts;
}

HeapTrimmer::HeapTrimmer(Parts parts) : parts_(std::move(parts)) {
    if (parts_.schedule && parts_.hop && parts_.trim) {
        cancel_ = parts_.schedule(parts_.intervalSeconds, [this] { tick(); });
    }
}

HeapTrimmer::~HeapTrimmer() {
    if (cancel_) {
        cancel_();
    }
}

void HeapTrimmer::tick() {
    if (state_->running.exchange(true)) {
        return;
    }
    ++state_->started;
    // The state and the trim travel with the work: a trim still queued when the trimmer goes
    // runs to its end without it.
    parts_.hop([state = state_, trim = parts_.trim] {
        trim();
        state->running = false;
    });
}

}  // namespace lumetra
