#pragma once

#include "Platform/Runtime/Signal.h"
#include "Render/ProgramFrame.h"

#include <cstdint>
#include <optional>

namespace lumetra {

// The stream front end (StreamOutput) as the program views and the output driver feed it.
// Main thread.
class StreamFrameOutput {
public:
    virtual ~StreamFrameOutput() = default;

    // The state is connecting, live or reconnecting; stateChanged is published on every change.
    virtual bool isOn() const = 0;
    virtual Signal<>& stateChanged() = 0;
    virtual bool hasSession() const = 0;
    virtual std::optional<std::int64_t> claimedTick() const = 0;
    virtual std::optional<std::int64_t> lastAcceptedTick() const = 0;
    // Video frames waiting for the session's encoder.
    virtual int pendingVideoFrames() const = 0;
    // Takes at most one frame per tick and at most every second tick (black of the canvas when
    // none); whether it took this one.
    virtual bool feed(std::int64_t tick, const std::optional<ProgramFrame>& frame) = 0;

    // What the output driver asks before composing for the stream: a session, the tick not
    // claimed, the last accepted tick at least 2 back, fewer than 3 frames waiting.
    bool wantsFrame(std::int64_t tick) const;
};

}  // namespace lumetra
