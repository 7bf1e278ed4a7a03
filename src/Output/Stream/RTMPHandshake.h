#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

// The client side of the plain RTMP version 3 handshake, as a value: C0 and C1 to send, then
// the server's S0, S1 and S2 fed in pieces of any size; C2 (S1 echoed) comes back to be sent.
// One per connection attempt.
class RTMPHandshake {
public:
    struct HandshakeError {
        enum class Kind { unsupportedVersion, s2DoesNotEchoC1 };
        Kind kind = Kind::unsupportedVersion;
        std::uint8_t version = 0;  // for unsupportedVersion

        // "unsupportedVersion(6)", "s2DoesNotEchoC1".
        std::string description() const;
        friend bool operator==(const HandshakeError&, const HandshakeError&) = default;
    };

    static constexpr std::size_t packetSize = 1536;

    // C1 carries timestamp and then 1528 filler bytes: random (from the secure generator) when
    // none are given, else the given bytes padded with zeros or cut to length.
    explicit RTMPHandshake(std::uint32_t timestamp = 0,
                           std::optional<std::vector<std::uint8_t>> random = std::nullopt);

    // The bytes to send now (C2, once S1 is whole), or nothing.
    std::expected<std::vector<std::uint8_t>, HandshakeError> feed(
        std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& c0c1() const { return c0c1_; }
    const std::vector<std::uint8_t>& c1() const { return c1_; }
    bool isComplete() const { return isComplete_; }
    // After completion: every byte the server sent behind S2.
    const std::vector<std::uint8_t>& leftover() const { return leftover_; }
    std::vector<std::uint8_t> takeLeftover() { return std::exchange(leftover_, {}); }

private:
    std::vector<std::uint8_t> c0c1_;
    std::vector<std::uint8_t> c1_;
    std::vector<std::uint8_t> received_;
    bool isComplete_ = false;
    std::vector<std::uint8_t> leftover_;
};

}  // namespace lumetra
