/*
 * Compares a session's SID with the one registered for its identity, for a join and for a
 * disconnect alike. The registry is only read; acting on the answer is left to the caller.
 */
#include "Receiver/SessionSwap.h"

namespace lumetra::SessionSwap {

namespace {
// The registered SID when it and the other are both non-empty and differ.
std::optional<std::string> differingEntry(const std::string& identity, const std::string& sid,
                                          const Registry& registered) {
    const auto it = registered.find(identity);
    // With "s2" registered, a disconnect of "s1" is stale, but one of "s2" is not.
    if (it == registered.end() || it->second.empty() || sid.empty() || sid == it->second)
        return std::nullopt;
    return it->second;
}
}  // namespace

Decision decide(const std::string& identity, const std::string& newSid,
                const Registry& registered) {
    return Decision{differingEntry(identity, newSid, registered)};
}

bool isStaleDisconnect(const std::string& identity, const std::string& sid,
                       const Registry& registered) {
    return differingEntry(identity, sid, registered).has_value();
}

}  // namespace lumetra::SessionSwap
