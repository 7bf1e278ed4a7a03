/*
 * Gates frames by switch, server, tick and clients before they are published.
 */
#include "Output/FrameSharingOutput.h"

namespace lumetra {

bool FrameSharingOutput::checkClients() {
    const bool clients = serverHasClients();
    if (clients != isReceiving()) {
        setReceiving(clients);
    }
    return clients;
}

bool FrameSharingOutput::wantsFrame(std::int64_t tick) {
    if (!isEnabled() || !hasServer() || claimedTick() == tick) {
        return false;
    }
    return checkClients();
}

void FrameSharingOutput::feed(std::int64_t tick, const std::optional<ProgramFrame>& frame) {
    if (!isEnabled() || !hasServer() || claimedTick() == tick) {
        return;
    }
    // Claimed before the client check, so a tick without clients is used up too and a second
    // feeder skips it.
    setClaimedTick(tick);
    if (checkClients()) {
        publish(frame);
    }
}

}  // namespace lumetra
