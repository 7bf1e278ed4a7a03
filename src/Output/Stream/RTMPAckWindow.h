#pragma once

#include <cstdint>
#include <optional>

namespace lumetra {

// Counts the bytes received on one connection after the handshake and says when the server is
// owed an Acknowledgement: once a whole window has arrived since the last one, at most one per
// inbound byte run, carrying the low 32 bits of the total (which wraps past 4 GiB).
struct RTMPAckWindow {
    static constexpr std::uint32_t defaultWindow = 2'500'000;

    std::uint32_t peerWindow = defaultWindow;
    std::uint64_t receivedTotal = 0;
    std::uint64_t lastAckAt = 0;

    // The server's Window Acknowledgement Size; 0 counts as 1.
    void setWindow(std::uint32_t bytes) { peerWindow = bytes == 0 ? 1 : bytes; }
    void received(std::uint64_t bytes) { receivedTotal += bytes; }
    // The sequence number to acknowledge now, if any.
    std::optional<std::uint32_t> due() {
        if (receivedTotal - lastAckAt < peerWindow) {
            return std::nullopt;
        }
        lastAckAt = receivedTotal;
        return std::uint32_t(receivedTotal);
    }
};

}  // namespace lumetra
