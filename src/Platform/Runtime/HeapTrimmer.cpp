#include "Platform/Runtime/HeapTrimmer.h"

#include "Platform/Runtime/SerialQueue.h"

#include <malloc.h>

namespace lumetra {

HeapTrimmer::Parts HeapTrimmer::production() {
    Parts parts;
    parts.schedule = mainQueueRepeatingScheduler();
    auto queue = std::make_shared<SerialQueue>("dev.korrin.lumetra.heap-trim");
    queue->setNiceness(10);
    parts.hop = [queue](std::function<void()> work) { queue->async(std::move(work)); };
    parts.trim = [] { ::malloc_trim(0); };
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
