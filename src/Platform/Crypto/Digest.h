#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

using SHA256Digest = std::array<std::uint8_t, 32>;
using SHA1Digest = std::array<std::uint8_t, 20>;

// SHA-256 and HMAC-SHA256 through OpenSSL. Pure; any thread.
SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view text);
// SHA-1, only where a protocol fixes it (the WebSocket handshake); never for security.
SHA1Digest sha1(std::string_view text);
SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Lower-case hexadecimal of the bytes.
std::string hexString(std::span<const std::uint8_t> bytes);

// Incremental SHA-256, for data that arrives in pieces (downloads, files read in blocks).
class SHA256Hasher {
public:
    SHA256Hasher();
    ~SHA256Hasher();
    SHA256Hasher(const SHA256Hasher&) = delete;
    SHA256Hasher& operator=(const SHA256Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the hasher starts again afterwards.
    SHA256Digest finish();

private:
    void* context_;
};

}  // namespace lumetra
