/*
 * Computes digests through OpenSSL, either in one call over a whole input or piece by piece
 * through a hasher that owns an EVP context. The one-shot functions and the hasher's constructor
 * abort the process on failure, so callers get a digest with no error path to handle. A hasher's
 * calls share that one context, so they must not overlap between threads.
 */
#include "Platform/Crypto/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace lumetra {

namespace {

EVP_MD_CTX* context(void* raw) {
    return static_cast<EVP_MD_CTX*>(raw);
}

}  // namespace

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        std::abort();  // only on allocation failure inside OpenSSL
    }
    return digest;
}

SHA256Digest sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SHA1Digest sha1(std::string_view text) {
    SHA1Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
        std::abort();  // only on allocation failure inside OpenSSL
    }
    return digest;
}

SHA256Digest hmacSHA256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    SHA256Digest digest{};
    unsigned int length = 0;
    // An empty span may carry a null pointer, which OpenSSL's HMAC interface can take to mean that
    // no key was given. A valid address with length 0 states an empty key plainly.
    static const std::uint8_t emptyKey = 0;
    const std::uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    if (HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), message.data(), message.size(),
             digest.data(), &length) == nullptr) {
        std::abort();
    }
    return digest;
}

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high half comes first, so 0xA3 is written as a3.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

SHA256Hasher::SHA256Hasher() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context(context_), EVP_sha256(), nullptr) != 1) {
        std::abort();
    }
}

SHA256Hasher::~SHA256Hasher() {
    EVP_MD_CTX_free(context(context_));
}

void SHA256Hasher::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context(context_), bytes.data(), bytes.size());
}

SHA256Digest SHA256Hasher::finish() {
    SHA256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context(context_), digest.data(), &length);
    // A finalised context accepts no more data until it is initialised again, so this is what lets
    // the hasher be reused.
    EVP_DigestInit_ex(context(context_), EVP_sha256(), nullptr);
    return digest;
}

}  // namespace lumetra
