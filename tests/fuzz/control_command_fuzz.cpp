// Untrusted bytes through the control codec: decoding never throws or crashes, every failure
// is an error whose event can be written, a decoded command written again decodes equal, and
// a JSON value read is written and read back equal.
#include "Control/ControlCodec.h"
#include "Control/ControlJSON.h"
#include "Control/ControlOutcome.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto decoded = ControlCodec::decodeCommand(text);
    if (decoded) {
        const auto bytes = ControlCodec::encode(*decoded);
        require(bytes.has_value());
        // Writing may lengthen a message (1 becomes 1.0, defaults are written out): one
        // pushed over the size cap is refused as a whole, which is right.
        if (bytes->size() <= ControlCodec::maxMessageBytes) {
            const auto again = ControlCodec::decodeCommand(*bytes);
            require(again.has_value() && *again == *decoded);
        }
    } else {
        const auto event = ControlOutcome::rejected(decoded.error()).wireEvent();
        require(event.kind() == ControlEvent::Kind::error);
        require(ControlCodec::encode(event).has_value());
    }

    const auto value = ControlJSON::decode(text);
    if (value) {
        const auto written = value->encode();
        require(written.has_value());
        if (written->size() <= ControlCodec::maxMessageBytes) {
            const auto back = ControlJSON::decode(*written);
            require(back.has_value() && *back == *value);
        }
    }
    return 0;
}
