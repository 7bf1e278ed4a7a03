#pragma once

#include "Diagnostics/EventLog.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace lumetra::testing {

// The time on the reachability clock at the queue's second 0.
inline const std::chrono::system_clock::time_point reachabilityEpoch{
    std::chrono::seconds(1'800'000'000)};

// A fixed network that reads nothing of this computer: one LAN address (eth0, 10.77.0.2), the
// host "stage.local", the reachability clock and timers on the queue, the route refreshed at
// once on the queue, no change source.
inline void keepNetworkFixed(RoomReceiver& receiver, const std::shared_ptr<MainQueue>& queue) {
    receiver.network().lanSelectionProvider = [](const auto&) {
        return std::optional<NetworkIdentity::LANSelection>({"eth0", "10.77.0.2"});
    };
    receiver.network().preferredInterfaceProvider = [] { return std::optional<std::string>(); };
    receiver.network().bonjourHostProvider = [] { return std::string("stage.local"); };
    receiver.network().interfaceListProvider = [] {
        return std::vector<NetworkInterfaceInfo>{{"eth0", "10.77.0.2", true, false, false, false}};
    };
    const std::weak_ptr<MainQueue> weak = queue;
    receiver.reachabilityClock = [weak] {
        auto queue = weak.lock();
        return reachabilityEpoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::duration<double>(queue ? queue->now() : 0.0));
    };
    receiver.reachabilityScheduler = [weak](double seconds, std::function<void()> action) {
        if (auto queue = weak.lock()) {
            queue->postAfter(seconds, std::move(action));
        }
    };
    receiver.network().routeRefresher = [weak](std::function<void()> done) {
        if (auto queue = weak.lock()) {
            queue->post(std::move(done));
        }
    };
    receiver.network().networkChangeSource.reset();
    receiver.devPairingDump.reset();
}

// No certificate work on disk and no resolver thread: the web-camera identity is unavailable,
// answered on the queue. The network is the fixed one (keepNetworkFixed).
inline void keepWebCameraIdentityOffDisk(RoomReceiver& receiver,
                                         const std::shared_ptr<MainQueue>& queue) {
    keepNetworkFixed(receiver, queue);
    receiver.webCameraTLS().resolver = [] {
        return WebCameraTLSIdentity::Resolution{std::nullopt, "no TLS identity in tests", false,
                                                    std::nullopt};
    };
    receiver.webCameraTLS().runner = [weak = std::weak_ptr<MainQueue>(queue)](auto resolver,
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
inline std::shared_ptr<RoomReceiver> makeTestReceiver(std::shared_ptr<MainQueue> queue = nullptr) {
    struct Held {
        TempDir folder;
        EventLog events;
        std::shared_ptr<RoomReceiver> receiver;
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
    held->receiver = RoomReceiver::make(std::move(store), queue, std::move(clock), &held->events);
    auto* receiver = held->receiver.get();
    keepWebCameraIdentityOffDisk(*receiver, queue);
    return {std::move(held), receiver};
}

}  // namespace lumetra::testing
