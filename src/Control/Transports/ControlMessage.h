#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlError.h"
#include "Platform/Crypto/Digest.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace lumetra {

// One command message of the control server as the main thread receives it: its bytes and
// what they decode to, worked out on the server's decode worker, since a legal message can take
// tens of milliseconds to read. A value.
struct ControlMessage {
    std::vector<std::uint8_t> bytes;
    std::expected<ControlCommand, ControlError> command;
    // The bytes' SHA-256 (the replay key of POST "/command" bodies); none for session messages.
    std::optional<SHA256Digest> fingerprint;

    // Decodes the bytes, and hashes them when asked. Pure; any thread.
    static ControlMessage decode(std::vector<std::uint8_t> bytes, bool fingerprinted);
};

// What the decode worker runs for each message; ControlMessage::decode but where a test watches.
using ControlMessageDecoder = std::function<ControlMessage(std::vector<std::uint8_t>, bool)>;

}  // namespace lumetra
