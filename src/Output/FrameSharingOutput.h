#pragma once

#include "Platform/Runtime/Signal.h"
#include "Render/ProgramFrame.h"

#include <cstdint>
#include <optional>

namespace lumetra {

// The program's frame-sharing publisher (PipeWireFrameSharing) as the program views and the output
// driver feed it. Main thread.
class FrameSharingOutput {
public:
    virtual ~FrameSharingOutput() = default;

    // Switched on; enabledChanged is published when it changes.
    virtual bool isEnabled() const = 0;
    virtual Signal<>& enabledChanged() = 0;
    virtual bool hasServer() const = 0;
    // The last tick published or checked.
    virtual std::optional<std::int64_t> claimedTick() const = 0;
    virtual void setClaimedTick(std::int64_t tick) = 0;
    // Asks the server whether it has clients now.
    virtual bool serverHasClients() = 0;
    // The server had clients at the last check (published).
    virtual bool isReceiving() const = 0;
    virtual void setReceiving(bool receiving) = 0;
    // Publishes the frame: black of the last published size when none; the test pattern or
    // black when the output state asks. Whether it published.
    virtual bool publish(const std::optional<ProgramFrame>& frame) = 0;

    // False when off, without a server or with the tick claimed; otherwise asks the server,
    // publishes the answer as isReceiving when it changed and returns it. Claims nothing.
    bool wantsFrame(std::int64_t tick);
    // At most once per tick across every feeder: claims the tick, asks for clients, and
    // publishes the frame when there are any.
    void feed(std::int64_t tick, const std::optional<ProgramFrame>& frame);

private:
    bool checkClients();
};

}  // namespace lumetra
