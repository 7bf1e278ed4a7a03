/*
 * Checks, without claiming the tick, whether composing a frame is worthwhile; after accepted tick
 * 10, 12 is next.
 */
#include "Output/Stream/StreamFrameOutput.h"

namespace lumetra {

bool StreamFrameOutput::wantsFrame(std::int64_t tick) const {
    if (!hasSession() || claimedTick() == tick) {
        return false;
    }
    const auto last = lastAcceptedTick();
    return (!last || tick - *last >= 2) && pendingVideoFrames() < 3;
}

}  // namespace lumetra
