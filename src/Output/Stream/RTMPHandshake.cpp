/*
 * The constructor prepares C0 and C1 once; feed then gathers the server's bytes until S0, S1 and
 * S2 are whole, hands back C2 as soon as S1 is there, and compares S2 with C1. Progress is judged
 * from the length of received_ alone, so the way the input is split does not matter.
 */
#include "Output/Stream/RTMPHandshake.h"

#include "Output/Stream/RTMPBytes.h"
#include "Platform/Crypto/SecureRandom.h"

#include <algorithm>
#include <utility>

namespace lumetra {

namespace {
constexpr std::uint8_t rtmpVersion = 0x03;
constexpr std::size_t fillerSize = RTMPHandshake::packetSize - 8;
}  // namespace

std::string RTMPHandshake::HandshakeError::description() const {
    if (kind == Kind::unsupportedVersion) {
        return "unsupportedVersion(" + std::to_string(version) + ")";
    }
    return "s2DoesNotEchoC1";
}

RTMPHandshake::RTMPHandshake(std::uint32_t timestamp,
                             std::optional<std::vector<std::uint8_t>> random) {
    std::vector<std::uint8_t> filler = random ? std::move(*random) : secureRandomBytes(fillerSize);
    filler.resize(fillerSize, 0);
    const auto time = be32(timestamp);
    c1_.reserve(packetSize);
    c1_.insert(c1_.end(), time.begin(), time.end());
    c1_.insert(c1_.end(), 4, 0);
    c1_.insert(c1_.end(), filler.begin(), filler.end());
    c0c1_.reserve(packetSize + 1);
    c0c1_.push_back(rtmpVersion);
    c0c1_.insert(c0c1_.end(), c1_.begin(), c1_.end());
}

std::expected<std::vector<std::uint8_t>, RTMPHandshake::HandshakeError> RTMPHandshake::feed(
    std::span<const std::uint8_t> bytes) {
    if (isComplete_) {
        leftover_.insert(leftover_.end(), bytes.begin(), bytes.end());
        return std::vector<std::uint8_t>{};
    }
    const std::size_t before = received_.size();
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> output;
    if (received_.empty()) {
        return output;
    }
    // Tested before anything else, so a wrong version fails on the first byte without waiting for
    // S1.
    if (received_[0] != rtmpVersion) {
        return std::unexpected(
            HandshakeError{HandshakeError::Kind::unsupportedVersion, received_[0]});
    }
    // True in just the one call that crosses 1537 bytes, so C2 is returned once: going from 1000
    // to 2000 crosses it, and the next call starts at 2000 and does not.
    if (before <= packetSize && received_.size() >= packetSize + 1) {
        output.assign(received_.begin() + 1, received_.begin() + 1 + packetSize);  // C2 = S1
    }
    constexpr std::size_t whole = 1 + 2 * packetSize;
    // All 3073 bytes are needed. If S1 and S2 come in one call and S2 does not match, the error is
    // returned in place of the C2 built above.
    if (received_.size() >= whole) {
        const auto s2 = std::span(received_).subspan(1 + packetSize, packetSize);
        // Bytes 4 to 7 are the server's own time and are not compared.
        if (!std::equal(s2.begin(), s2.begin() + 4, c1_.begin()) ||
            !std::equal(s2.begin() + 8, s2.end(), c1_.begin() + 8)) {
            return std::unexpected(HandshakeError{HandshakeError::Kind::s2DoesNotEchoC1, 0});
        }
        isComplete_ = true;
        // What follows S2 already belongs to the chunk stream, so it is copied out before
        // received_ is emptied.
        leftover_.assign(received_.begin() + whole, received_.end());
        received_ = {};
    }
    return output;
}

}  // namespace lumetra
