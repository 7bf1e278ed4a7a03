#pragma once

#include "Platform/Audio/AudioCaptureGraph.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::AudioInputDevices {

// One audio input as the settings list it. uid is the sound server's stable source name.
struct DeviceInfo {
    std::string uid;
    std::string name;
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// What the sound server reports of one source, and of all of them.
struct SourceRecord {
    std::string uid;
    std::string name;
    int channels = 0;
    double sampleRate = 0;
};
struct SourceList {
    std::vector<SourceRecord> sources;  // in the server's order
    std::optional<std::string> defaultSource;
};

// The seam to the sound server. Completions and change calls may come on any thread.
class HardwareAccess {
public:
    virtual ~HardwareAccess() = default;
    // none when the server cannot be asked.
    virtual void querySources(std::function<void(std::optional<SourceList>)> completion) = 0;
    // onChange after a source appeared or went away, until the subscription ends.
    [[nodiscard]] virtual Subscription observeSourceChanges(std::function<void()> onChange) = 0;
};

// The production access (the PulseAudio server), made on first use.
HardwareAccess& hardware();

// The sources that have at least one input channel and a readable uid and name, in order.
std::vector<DeviceInfo> inputDevices(const SourceList& list);
// Asks the server; completion on the main queue (an empty list when the server cannot answer).
void inputDevices(std::function<void(std::vector<DeviceInfo>)> completion,
                  HardwareAccess& access = hardware(), MainQueue& queue = MainQueue::shared());

// The source of a uid, or none (with a log line when the uid is given but not present).
const SourceRecord* resolve(const std::optional<std::string>& uid, const SourceList& list);
// The source a capture pins: the uid's, else the default input; none leaves the choice to the
// server (the default could not be read).
const SourceRecord* apply(const AudioDevicePin& pin, const SourceList& list);

// Listens to the list of inputs while it lives; onChange runs on the main queue.
class ChangeObserver {
public:
    explicit ChangeObserver(std::function<void()> onChange, HardwareAccess& access = hardware(),
                            MainQueue& queue = MainQueue::shared());
    ~ChangeObserver();
    ChangeObserver(const ChangeObserver&) = delete;
    ChangeObserver& operator=(const ChangeObserver&) = delete;

    bool removed() const { return removed_; }

private:
    std::shared_ptr<std::function<void()>> block_;
    Subscription registration_;
    bool removed_ = false;
};

}  // namespace lumetra::AudioInputDevices
