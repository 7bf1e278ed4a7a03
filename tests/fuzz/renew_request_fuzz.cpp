// A request head from the LAN through the "/renew" recogniser and its rejoin header reader:
// neither crashes, and a bearer it finds is a trimmed piece of the head itself, of a "POST".
#include "Pairing/PairingRequestParser.h"

#include "fuzz/support/FuzzRequire.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::string_view head(reinterpret_cast<const char*>(data), size);

    const auto bearer = PairingRequestParser::renewalBearer(head);
    if (bearer) {
        require(head.find("POST") != std::string_view::npos);
        require(bearer->size() < head.size());
        if (!bearer->empty()) {
            require(head.find(*bearer) != std::string_view::npos);
            require(!std::isspace(static_cast<unsigned char>(bearer->front())) &&
                    !std::isspace(static_cast<unsigned char>(bearer->back())));
        }
    }
    (void)PairingRequestParser::isRejoinRenewal(head);
    return 0;
}
