#pragma once

#include <map>
#include <optional>
#include <string>

namespace lumetra {

// The receiver's decisions for two sessions of one identity. Pure.
namespace SessionSwap {

struct Decision {
    // The registered SID that is now stale; none to keep what is registered.
    std::optional<std::string> replaceStale;
    bool operator==(const Decision&) const = default;
};

using Registry = std::map<std::string, std::string>;

Decision decide(const std::string& identity, const std::string& newSid, const Registry& registered);
bool isStaleDisconnect(const std::string& identity, const std::string& sid,
                       const Registry& registered);

}  // namespace SessionSwap

}  // namespace lumetra
