#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// A video node that appeared or went away.
struct CaptureDeviceEvent {
    enum class Action { added, removed };
    Action action = Action::added;
    std::string devicePath;  // "/dev/video2"
    bool operator==(const CaptureDeviceEvent&) const = default;
};

// Hot-plug events of video nodes: a descriptor that turns readable when events wait, and the
// read that takes them. The real source is a libudev monitor on "video4linux"; tests script
// one. One thread at a time (the main thread).
class CaptureDeviceEventSource {
public:
    virtual ~CaptureDeviceEventSource() = default;
    virtual int descriptor() const = 0;
    virtual std::vector<CaptureDeviceEvent> readEvents() = 0;

    // None when libudev cannot make a monitor (no udev in a container, say).
    static std::unique_ptr<CaptureDeviceEventSource> system();
};

}  // namespace lumetra
