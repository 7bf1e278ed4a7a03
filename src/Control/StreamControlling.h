#pragma once

#include "Platform/Runtime/Signal.h"

#include <expected>
#include <string>

namespace lumetra {

// What the control hub uses of the stream output. Main thread.
class StreamControlling {
public:
    virtual ~StreamControlling() = default;

    // Connecting, live or reconnecting.
    virtual bool isOn() const = 0;
    // Each change of isOn, on the main thread; not the value at connection.
    virtual Signal<bool>& isOnChanges() = 0;
    // A usable rtmp or rtmps address and a stream key are set.
    virtual bool canStart() const = 0;
    // Starts streaming with the stored settings; the error's text says why it could not.
    virtual std::expected<void, std::string> goLive() = 0;
    virtual void stop() = 0;
};

}  // namespace lumetra
