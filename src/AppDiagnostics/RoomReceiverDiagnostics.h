#pragma once

#include "AppDiagnostics/DiagnosticsReport.h"
#include "Pairing/PairedDevicesStore.h"

#include <set>
#include <string>
#include <vector>

namespace lumetra {

class RoomReceiver;

// What the report reads of the running receiver and its stores: one camera line per paired
// slot, the stream-health lines, the weak cameras, the blocked list, the web-camera server and
// the network. Main thread only.
struct RoomReceiverDiagnostics {
    static DiagnosticsReport::CameraLine cameraLine(const PairedDevicesStore::Slot& slot,
                                                    const RoomReceiver& receiver,
                                                    const std::set<std::string>& admitted);
    // Sorted by identity, case-insensitively; equal identities keep their order.
    static std::vector<DiagnosticsReport::StreamHealthLine> streamHealthLines(
        const RoomReceiver& receiver);
    static std::string weakCamerasLine(const RoomReceiver& receiver);
    static DiagnosticsReport::ReceiverFacts facts(const RoomReceiver& receiver);
};

}  // namespace lumetra
