#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The pairing code a QR card shows: issuing it with its 900 s lifetime, the "/pair" decision
// (the current code once, compared in constant time, before its expiry) and the last eight
// codes used, which are refused as used rather than unknown; when to issue the next one; and
// the link that carries it. The code and its expiry are the receiver's own values, handed in.
// Main thread only.
class PairingCodes {
public:
    static constexpr double lifetime = 900;
    static constexpr std::size_t consumedLimit = 8;

    enum class Match { current, alreadyUsed, invalid };

    // code, expiresAt: the receiver's current code and its expiry (monotonic seconds).
    PairingCodes(std::string& code, double& expiresAt);
    PairingCodes(const PairingCodes&) = delete;
    PairingCodes& operator=(const PairingCodes&) = delete;

    // A fresh code that expires lifetime after now.
    void issue(double now);
    // The current code is taken (and no longer current); one of the last eight taken is
    // already used; an empty one is never current.
    Match take(const std::string& presented, double now);
    // The next code is issued 30 s before this one expires, at least 30 s from now.
    double refreshDelay(double now) const;

    // 16 secure random bytes in base64url.
    static std::string makeCode();
    // "lumetra://pair?i=…&x=…&c=…&fp=…&spki=…"; none without an address or fingerprint.
    static std::optional<std::string> link(const std::string& lanIP, std::uint16_t port,
                                           const std::string& code, const std::string& fingerprint,
                                           const std::optional<std::string>& spki);
    // A certificate fingerprint as the pairing carries it: upper case, without colons.
    static std::string fingerprintText(std::string fingerprint);

private:
    std::string& code_;
    double& expiresAt_;
    std::vector<std::string> consumed_;
};

}  // namespace lumetra
