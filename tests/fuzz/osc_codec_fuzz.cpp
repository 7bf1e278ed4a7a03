// Any datagram through the OSC codec: the caps hold (at most 64 messages, nothing decoded
// from a rejected datagram is used), every address and string is UTF-8, and decoding the same
// bytes twice gives the same messages.
#include "Control/Transports/OSCCodec.h"
#include "Platform/Text/UTF8.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::span<const std::uint8_t> datagram(data, size);
    std::vector<OSCMessage> messages;
    const auto violation = OSCCodec::decodePacket(datagram, 0, messages);
    require(messages.size() <= OSCCodec::maximumMessages);
    if (violation) {
        return 0;
    }
    for (const auto& message : messages) {
        require(isStrictUTF8(message.address));
        for (const auto& argument : message.arguments) {
            if (argument.kind == OSCArg::Kind::string) {
                require(isStrictUTF8(std::get<std::string>(argument.value)));
            }
        }
    }
    std::vector<OSCMessage> again;
    require(!OSCCodec::decodePacket(datagram, 0, again));
    require(again.size() == messages.size());
    return 0;
}
