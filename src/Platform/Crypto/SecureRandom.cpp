/*
 * Fills buffers with random bytes from OpenSSL, with two ways to fail: fillSecureRandom returns
 * the error code, and secureRandomBytes builds on it but ends the process instead.
 */
#include "Platform/Crypto/SecureRandom.h"

#include "Platform/Runtime/Log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>

namespace lumetra {

std::string SecureRandomError::description() const {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return std::string("secure random generator failed: ") + buffer;
}

std::expected<void, SecureRandomError> fillSecureRandom(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // RAND_bytes takes an int length, so larger requests are filled in pieces of at most
        // INT_MAX bytes. An empty span skips the loop and succeeds.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, INT_MAX);
        if (RAND_bytes(bytes.data() + done, static_cast<int>(chunk)) != 1) {
            // Earlier pieces may already be written, so after an error the buffer is only partly
            // random.
            return std::unexpected(SecureRandomError{ERR_get_error()});
        }
        done += chunk;
    }
    return {};
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (auto result = fillSecureRandom(bytes); !result) {
        Log::diagnostics.error("[SecureRandom] {}", result.error().description());
        std::abort();
    }
    return bytes;
}

void releaseThreadSecureRandom() {
    OPENSSL_thread_stop();
}

}  // namespace lumetra
