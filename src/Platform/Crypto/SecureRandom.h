#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

struct SecureRandomError {
    unsigned long code = 0;
    std::string description() const;
};

// Fills bytes from OpenSSL's generator. There is no weaker fallback: a failure is an error.
std::expected<void, SecureRandomError> fillSecureRandom(std::span<std::uint8_t> bytes);

// For callers that cannot go on without randomness (identifiers, secrets): logs and aborts the
// process if the generator fails.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// Frees the calling thread's generator state now, as a worker thread ends. OpenSSL would free it
// once the thread is gone, which a process that exits meanwhile (a queue ended from a detached
// thread) never sees: the leak checker then reports it.
void releaseThreadSecureRandom();

}  // namespace lumetra
