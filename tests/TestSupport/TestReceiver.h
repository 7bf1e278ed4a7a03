#pragma once

#include "Diagnostics/EventLog.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Room/LiveKitReceiver.h"
#include "TestSupport/TempDir.h"

#include <filesystem>
#include <memory>

namespace lumetra::testing {

// No certificate work on disk and no resolver thread: the web-camera identity is unavailable,
// answered on the queue.
inline void keepWebCameraIdentityOffDisk(LiveKitReceiver& receiver,
                                         const std::shared_ptr<MainQueue>& queue) {
    receiver.webCameraTLSResolver = [] {
        return LiveKitReceiver::WebCameraTLSResolution{std::nullopt, "no TLS identity in tests",
                                                       false, std::nullopt};
    };
    receiver.webCameraResolverRunner = [weak = std::weak_ptr<MainQueue>(queue)](auto resolver,
                                                                                auto completion) {
        if (auto queue = weak.lock()) {
            queue->post([resolver, completion] { completion(resolver()); });
        }
    };
}

// A local camera source that is never started (no lister or device behind it), for the
// receiver's local-camera bookkeeping.
inline std::shared_ptr<USBCameraSource> idleLocalSource(const std::string& identity,
                                                        MainQueue& queue) {
    CaptureDevice device;
    device.uniqueID = identity;
    return USBCameraSource::make(identity, device, identity, CameraSourceKind::usb,
                                 {nullptr, nullptr, &queue, [&queue] { return queue.now(); }});
}

// A paired-devices store in the given folder, on the queue, with a health record of its own.
inline std::shared_ptr<PairedDevicesStore> makeTestDevicesStore(
    const std::filesystem::path& folder, const std::shared_ptr<MainQueue>& queue) {
    PairedDevicesStore::Configuration configuration;
    configuration.directory = folder;
    configuration.health = PersistenceHealth::create(queue);
    configuration.mainQueue = queue;
    return PairedDevicesStore::make(configuration);
}

// A camera receiver over a paired-devices store in a folder of its own, on the given queue (a
// manual one of its own when none) and its clock. The folder, the store and the event log live
// as long as the receiver.
inline std::shared_ptr<LiveKitReceiver> makeTestReceiver(
    std::shared_ptr<MainQueue> queue = nullptr) {
    struct Held {
        TempDir folder;
        EventLog events;
        std::shared_ptr<LiveKitReceiver> receiver;
    };
    if (!queue) {
        queue = std::make_shared<ManualMainQueue>();
    }
    auto held = std::make_shared<Held>();
    auto store = makeTestDevicesStore(held->folder.path(), queue);
    MonotonicClock clock = [weak = std::weak_ptr<MainQueue>(queue)] {
        auto queue = weak.lock();
        return queue ? queue->now() : 0.0;
    };
    held->receiver =
        LiveKitReceiver::make(std::move(store), queue, std::move(clock), &held->events);
    auto* receiver = held->receiver.get();
    keepWebCameraIdentityOffDisk(*receiver, queue);
    return {std::move(held), receiver};
}

}  // namespace lumetra::testing
