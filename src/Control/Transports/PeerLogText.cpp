#include "Control/Transports/PeerLogText.h"

#include <fmt/format.h>

namespace lumetra {

std::string peerLogText(std::string_view text) {
    constexpr std::size_t limit = 200;
    text = text.substr(0, text.find('?'));
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const std::string piece = byte < 0x20 || byte > 0x7E || c == '\\'
                                      ? fmt::format("\\x{:02X}", byte)
                                      : std::string(1, c);
        if (result.size() + piece.size() > limit) {
            break;
        }
        result += piece;
    }
    return result;
}

}  // namespace lumetra
