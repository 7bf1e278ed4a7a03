#pragma once

namespace lumetra {

// A visualizer that keeps decoded media frames in memory (animated images). The live stack
// tells it to drop them when it is disabled or memory runs short. Main thread.
class DecodedFrameHolder {
public:
    virtual ~DecodedFrameHolder() = default;
    // Drops the decoded frames and their share of the decode budget; loads in flight are
    // discarded when they finish. The next render starts a new load.
    virtual void releaseDecodedFrames() = 0;
};

}  // namespace lumetra
