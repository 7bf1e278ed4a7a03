/*
 * Hashes a tagged key, "edid:" or "connector:", into each screen's identifier. The list form first
 * hashes every screen alone, then replaces each identifier that occurs more than once by the
 * connector's hash.
 */
#include "UI/Output/OutputDisplayIdentity.h"

#include <algorithm>

namespace lumetra::OutputDisplayIdentity {

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : bytes) {
        // The unsigned char keeps bytes above 127 from sign-extending, and the product wraps
        // modulo 2^32 as the hash requires.
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

namespace {

DisplayID connectorIdentifier(const ScreenFacts& screen) {
    return fnv1a("connector:" + screen.connectorName);
}

}  // namespace

DisplayID identifier(const ScreenFacts& screen) {
    if (screen.serialNumber.empty()) {
        return connectorIdentifier(screen);
    }
    // A separator that EDID text cannot hold keeps "AB"+"C" apart from "A"+"BC".
    std::string key = "edid:" + screen.manufacturer;
    key += '\n';
    key += screen.model;
    key += '\n';
    key += screen.serialNumber;
    return fnv1a(key);
}

std::vector<DisplayID> identifiers(const std::vector<ScreenFacts>& screens) {
    std::vector<DisplayID> ids;
    ids.reserve(screens.size());
    for (const ScreenFacts& screen : screens) {
        ids.push_back(identifier(screen));
    }
    std::vector<DisplayID> result = ids;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Counts in the untouched ids: with 5, 5, 9, overwriting the first 5 in place would leave
        // the second looking unique.
        if (std::ranges::count(ids, ids[i]) > 1) {
            result[i] = connectorIdentifier(screens[i]);
        }
    }
    return result;
}

}  // namespace lumetra::OutputDisplayIdentity
