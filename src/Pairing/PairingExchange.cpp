/*
 * Builds the pairing answer through ordered_json, which keeps insertion order, so the sequence of
 * assignments below is itself the key order of the output.
 */
#include "Pairing/PairingExchange.h"

#include <nlohmann/json.hpp>

namespace lumetra::PairingExchange {

std::string Payload::encoded() const {
    nlohmann::ordered_json json;
    json["host"] = host;
    json["ip"] = ip;
    json["port"] = port;
    json["room"] = room;
    json["identity"] = identity;
    json["token"] = token;
    json["wsUrl"] = wsUrl;
    json["fp"] = fp;
    if (spki) {
        json["spki"] = *spki;
    }
    return json.dump();
}

}  // namespace lumetra::PairingExchange
