/*
 * Turns the raw bytes of a message into a command or a decode error, with a hash when asked.
 */
#include "Control/Transports/ControlMessage.h"

#include "Control/ControlCodec.h"

namespace lumetra {

ControlMessage ControlMessage::decode(std::vector<std::uint8_t> bytes, bool fingerprinted) {
    auto command = ControlCodec::decodeCommand(std::span<const std::uint8_t>(bytes));
    std::optional<SHA256Digest> fingerprint;
    if (fingerprinted) {
        fingerprint = sha256(bytes);
    }
    // The bytes are moved only now, after the decoder and the hash have read them.
    return {std::move(bytes), std::move(command), fingerprint};
}

}  // namespace lumetra
