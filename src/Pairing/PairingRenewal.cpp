/*
 * Writes a granted renewal as JSON; ordered_json keeps insertion order, and dump() throws when a
 * string is not valid UTF-8.
 */
#include "Pairing/PairingRenewal.h"

#include <nlohmann/json.hpp>

namespace lumetra::PairingExchange {

std::string RenewalPayload::encoded() const {
    nlohmann::ordered_json json;
    json["identity"] = renewed.identity;
    json["token"] = renewed.token;
    json["expiresAt"] = renewed.expiresAt;
    if (renewed.fp)
        json["fp"] = *renewed.fp;
    if (renewed.spki)
        json["spki"] = *renewed.spki;
    return json.dump();
}

}  // namespace lumetra::PairingExchange
