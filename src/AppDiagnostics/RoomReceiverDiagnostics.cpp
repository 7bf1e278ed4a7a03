/*
 * Gathers the receiver's state into plain report data. The facts method drives the work: it
 * fetches the admitted set once, builds one camera line for each slot in the paired-devices store,
 * then adds the stream health, the weak-camera text and the web camera's state. Without a store,
 * the camera lines, guest names and blocked identities stay empty while the other facts are still
 * filled. The receiver is taken by const reference throughout and must not change while a report
 * is being built.
 */
#include "AppDiagnostics/RoomReceiverDiagnostics.h"

#include "CameraBookkeeping/AppVersion.h"
#include "Control/LumetraServerVersion.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "Platform/Text/UnicodeText.h"
#include "Receiver/RoomReceiver.h"

#include <fmt/format.h>
#include <algorithm>

namespace lumetra {

namespace {

std::string statusText(const SourceStatus& status) {
    // With no default label, a compiler that checks switches can point out a state added later;
    // until it is handled here, it reads "Offline".
    switch (status.state) {
        case SourceStatus::Case::idle:
            return "Idle";
        case SourceStatus::Case::connecting:
            return "Starting";
        case SourceStatus::Case::online:
            return "Live";
        case SourceStatus::Case::paused:
            return "Paused";
        case SourceStatus::Case::offline:
            break;
    }
    return "Offline";
}

}  // namespace

DiagnosticsReport::CameraLine RoomReceiverDiagnostics::cameraLine(
    const PairedDevicesStore::Slot& slot, const RoomReceiver& receiver,
    const std::set<std::string>& admitted) {
    const std::string& identity = slot.identity;
    DiagnosticsReport::CameraLine line;
    line.identity = identity;
    line.displayName = slot.displayName;
    // Battery and thermal text come from the same record, so a camera without one has neither.
    if (const auto battery = receiver.batteryByIdentity.find(identity);
        battery != receiver.batteryByIdentity.end()) {
        line.battery = std::to_string(battery->second.level) + "%" +
                       (battery->second.charging ? " charging" : "");
        line.thermal = battery->second.thermalDescription();
    }
    // Read and released under the registry's lock.
    const auto client = CameraClientRegistry::shared().info(identity);
    if (client) {
        line.client = client->summary();
    }
    const auto& store = receiver.pairedDevices();
    // A block outranks admission: an identity in both sets reads "blocked". Without a store
    // nothing can read as blocked.
    line.admission = store && store->blockedIdentities().contains(identity) ? "blocked"
                     : admitted.contains(identity)                          ? "admitted"
                                                                            : "not admitted";
    const auto statuses = receiver.cameraSourceStatuses();
    // A source status takes precedence over the bare connection, so a connected camera whose
    // source is still connecting reads "Starting", not "Connected".
    if (const auto status = statuses.find(identity); status != statuses.end()) {
        line.status = statusText(status->second);
    } else {
        line.status = receiver.connectedIdentities().contains(identity) ? "Connected" : "Offline";
    }
    // Membership in any one of the three web identity sets is enough; facts relies on this flag to
    // pick guest names.
    line.isGuestNamed = store && (store->issuedWebIdentities().contains(identity) ||
                                  store->provisionalWebIdentities().contains(identity) ||
                                  store->mintedWebIdentities().contains(identity));
    if (const auto latency = receiver.captureLatency(identity)) {
        // Rounded to whole milliseconds: 41.6 and 88.2 give "latency p50 42 ms p95 88 ms".
        line.latency =
            fmt::format("latency p50 {:.0f} ms p95 {:.0f} ms", latency->p50Ms, latency->p95Ms);
    }
    line.captureFormat = receiver.captureFormatText(identity);
    line.hubWarning = receiver.sharedHubWarning(identity);
    // A camera with no registry entry is not called outdated, because its version is unknown.
    line.clientOutdated = client && AppVersion::isOlder(client->version, lumetraServerVersion());
    return line;
}

std::vector<DiagnosticsReport::StreamHealthLine> RoomReceiverDiagnostics::streamHealthLines(
    const RoomReceiver& receiver) {
    // These point into the receiver's own records, so they hold only while that map is left
    // unchanged; the loop below copies the values out.
    std::vector<const CameraStreamHealth*> records;
    for (const auto& [identity, health] : receiver.streamHealthByIdentity) {
        records.push_back(&health);
    }
    // Ignoring case puts "alpha" before "Beta", where a plain byte comparison would do the
    // reverse. Identities that differ only in case compare equal, and the stable sort keeps them
    // in the map's order.
    std::ranges::stable_sort(records, [](const auto* a, const auto* b) {
        return UnicodeText::lowercasedUTF8(a->identity) < UnicodeText::lowercasedUTF8(b->identity);
    });
    std::vector<DiagnosticsReport::StreamHealthLine> lines;
    for (const auto* health : records) {
        // The values are matched to the line's fields by position, so this order has to follow the
        // struct's; two swapped numbers could compile and appear under the wrong names.
        lines.push_back({health->identity, std::string(text(health->quality())),
                         health->bitrateKbps, health->packetLossPercent, health->jitterMs,
                         health->roundTripMs, health->decodedFPS, health->appDeliveredFPS,
                         health->coalescedFPS, health->resolutionText(),
                         health->framesDroppedDelta});
    }
    return lines;
}

std::string RoomReceiverDiagnostics::weakCamerasLine(const RoomReceiver& receiver) {
    std::vector<std::string> items;
    for (const auto& identity : receiver.weakCameras()) {  // a sorted set
        const auto policy = receiver.health().policies.find(identity);
        // A weak camera without a policy is still listed, by its identity alone.
        items.push_back(policy == receiver.health().policies.end()
                            ? identity
                            : identity + " (" + policy->second.summary() + ")");
    }
    std::string joined;
    for (const auto& item : items) {
        // The separator goes before each item but the first: cam-a with a policy summary of "low"
        // and cam-b with no policy give "cam-a (low); cam-b".
        joined += (joined.empty() ? "" : "; ") + item;
    }
    return "Weak cameras: " + (items.empty() ? std::string("none") : joined);
}

DiagnosticsReport::ReceiverFacts RoomReceiverDiagnostics::facts(const RoomReceiver& receiver) {
    DiagnosticsReport::ReceiverFacts facts;
    facts.roomName = receiver.roomName;
    facts.serverURL = receiver.serverURL();
    facts.localDialURL = receiver.roomAddress();
    facts.status = receiver.status();
    facts.isConnected = receiver.isConnected();
    facts.fps = receiver.framesPerSecond();
    facts.framesReceived = static_cast<std::int64_t>(receiver.framesReceived());
    const auto admitted = receiver.admittedCameraIdentities();
    if (const auto& store = receiver.pairedDevices()) {
        for (const auto& slot : store->slots()) {
            facts.cameras.push_back(cameraLine(slot, receiver, admitted));
            // Tests the line just added. Empty names are skipped, but two guests sharing a name
            // are both listed.
            if (facts.cameras.back().isGuestNamed && !slot.displayName.empty()) {
                facts.guestNames.push_back(slot.displayName);
            }
        }
        // Copied from the store's whole set rather than collected in the loop, so the list does
        // not depend on a blocked identity having a slot.
        facts.blockedIdentities.assign(store->blockedIdentities().begin(),
                                       store->blockedIdentities().end());
    }
    facts.streamHealth = streamHealthLines(receiver);
    facts.usbCaptureDropped = receiver.usbCaptureDroppedFrames();
    facts.weakCamerasLine = weakCamerasLine(receiver);
    // The port, TLS flag, failure reason and listener state are copied whether or not the web
    // camera is running, so a failed start can still show its reason.
    facts.webCameraRunning = receiver.webCameraIsRunning();
    facts.webCameraPort = receiver.webCameraPort();
    facts.webCameraTLSActive = receiver.webCameraTLSActive();
    facts.webCameraFailureReason = receiver.webCameraStartFailureReason();
    facts.webCameraListenerState = receiver.webCameraListenerState();
    facts.hasNetwork = receiver.hasNetwork();
    return facts;
}

}  // namespace lumetra
