/*
 * Lists the sound server's inputs, picks the one a capture uses and reports changes to the list.
 * Server answers and change events may come on any thread, so inputDevices and ChangeObserver pass
 * them through the queue, while resolve and apply work at once on a list the caller holds.
 */
#include "Platform/Audio/AudioInputDevices.h"

#include "Platform/Audio/PulseAudioHardwareAccess.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>

namespace lumetra::AudioInputDevices {

HardwareAccess& hardware() {
    static const std::shared_ptr<HardwareAccess> access = makePulseAudioHardwareAccess();
    return *access;
}

std::vector<DeviceInfo> inputDevices(const SourceList& list) {
    std::vector<DeviceInfo> devices;
    for (const auto& source : list.sources) {
        if (source.channels > 0 && !source.uid.empty() && !source.name.empty()) {
            devices.push_back({source.uid, source.name});
        }
    }
    return devices;
}

void inputDevices(std::function<void(std::vector<DeviceInfo>)> completion, HardwareAccess& access,
                  MainQueue& queue) {
    // queue is captured by reference and must outlive the query.
    access.querySources(
        [completion = std::move(completion), &queue](std::optional<SourceList> list) {
            auto devices = list ? inputDevices(*list) : std::vector<DeviceInfo>{};
            queue.post([completion, devices = std::move(devices)] { completion(devices); });
        });
}

// The result points into list and is valid only while its sources stay unchanged.
const SourceRecord* resolve(const std::optional<std::string>& uid, const SourceList& list) {
    if (!uid) {
        return nullptr;
    }
    const auto found = std::ranges::find(list.sources, *uid, &SourceRecord::uid);
    if (found == list.sources.end()) {
        Log::audio.notice(
            "program audio: input device UID {} not found — falling back to system default", *uid);
        return nullptr;
    }
    return &*found;
}

// If uid "b" is missing and the default is "a", the result is "a". With apply false even a present
// uid is ignored.
const SourceRecord* apply(const AudioDevicePin& pin, const SourceList& list) {
    if (!pin.apply) {
        return nullptr;
    }
    if (const SourceRecord* chosen = resolve(pin.uid, list)) {
        return chosen;
    }
    if (!list.defaultSource) {
        return nullptr;
    }
    const auto found = std::ranges::find(list.sources, *list.defaultSource, &SourceRecord::uid);
    return found != list.sources.end() ? &*found : nullptr;
}

ChangeObserver::ChangeObserver(std::function<void()> onChange, HardwareAccess& access,
                               MainQueue& queue)
    : block_(std::make_shared<std::function<void()>>(std::move(onChange))) {
    // The queued call holds only a weak reference, so one that runs after the observer is gone
    // does nothing. Locking it keeps the function alive for the length of the call, even if
    // onChange destroys the observer.
    std::weak_ptr<std::function<void()>> weak = block_;
    registration_ = access.observeSourceChanges([weak, &queue] {
        queue.post([weak] {
            if (auto block = weak.lock()) {
                (*block)();
            }
        });
    });
}

ChangeObserver::~ChangeObserver() {
    if (!removed_) {
        removed_ = true;
        registration_.reset();
    }
}

}  // namespace lumetra::AudioInputDevices
