/*
 * Issues pairing codes into the owner's code and expiry, decides whether a presented code is
 * accepted, and builds the link that carries one. A code that take accepts moves from code_ to
 * consumed_, so a repeat is told apart from an unknown code. The owner has to call issue again
 * before another can be accepted.
 */
#include "Receiver/PairingCodes.h"

#include "Pairing/WebJoinSecret.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Text/Base64.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

namespace lumetra {

namespace {

// Query values as a URL builder writes them: unreserved characters and "." ":" pass.
std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    // Unsigned, so bytes above 127 are valid for isalnum and index digits correctly. A space,
    // 0x20, becomes "%20".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
            result += char(c);
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 0xF];
        }
    }
    return result;
}

}  // namespace

PairingCodes::PairingCodes(std::string& code, double& expiresAt)
    : code_(code), expiresAt_(expiresAt) {}

void PairingCodes::issue(double now) {
    code_ = makeCode();
    expiresAt_ = now + lifetime;
}

PairingCodes::Match PairingCodes::take(const std::string& presented, double now) {
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // code_ is empty once taken, so an empty input would otherwise equal it.
    if (presented.empty()) {
        return Match::invalid;
    }
    // A code presented exactly at expiresAt_ is refused. An expired one is not added to consumed_,
    // so it ends as invalid.
    if (WebJoinSecret::constantTimeEquals(bytes(presented), bytes(code_)) && now < expiresAt_) {
        consumed_.push_back(presented);
        if (consumed_.size() > consumedLimit) {
            // The oldest is at the front; the ninth code taken pushes out the first.
            consumed_.erase(consumed_.begin());
        }
        code_.clear();
        return Match::current;
    }
    if (std::find(consumed_.begin(), consumed_.end(), presented) != consumed_.end()) {
        return Match::alreadyUsed;
    }
    return Match::invalid;
}

double PairingCodes::refreshDelay(double now) const {
    // Issued at 1000, a code expires at 1900 and the delay is 870. With 20 s left, or after
    // expiry, the floor of 30 applies.
    return std::max(expiresAt_ - now - 30, 30.0);
}

std::string PairingCodes::makeCode() {
    // No weaker source: without secure randomness the process stops (secureRandomBytes).
    return base64URLEncode(secureRandomBytes(16));
}

std::string PairingCodes::fingerprintText(std::string fingerprint) {
    std::erase(fingerprint, ':');
    std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return fingerprint;
}

std::optional<std::string> PairingCodes::link(const std::string& lanIP, std::uint16_t port,
                                              const std::string& code,
                                              const std::string& fingerprint,
                                              const std::optional<std::string>& spki) {
    if (lanIP.empty() || fingerprint.empty()) {
        return std::nullopt;
    }
    std::string link = "lumetra://pair?i=" + percentEncoded(lanIP) + "&x=" + std::to_string(port) +
                       "&c=" + percentEncoded(code) +
                       "&fp=" + percentEncoded(fingerprintText(fingerprint));
    // An absent or empty value leaves the parameter out; the link is still made.
    if (spki && !spki->empty()) {
        std::string lower = *spki;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        link += "&spki=" + percentEncoded(lower);
    }
    return link;
}

}  // namespace lumetra
