#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumetra {

// Ed25519 signatures through OpenSSL. Pure; any thread.
struct Ed25519 {
    static constexpr std::size_t publicKeySize = 32;
    static constexpr std::size_t signatureSize = 64;

    // Whether signature is the key's signature of message; false for a key or signature of
    // the wrong size.
    static bool verify(std::span<const std::uint8_t> publicKey, std::string_view message,
                       std::span<const std::uint8_t> signature);
};

}  // namespace lumetra
