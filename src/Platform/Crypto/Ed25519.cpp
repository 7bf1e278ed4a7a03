/*
 * Checks an Ed25519 signature against a raw public key with OpenSSL, and answers false alike for
 * input of the wrong size, a failed setup and a signature that does not match.
 */
#include "Platform/Crypto/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace lumetra {

bool Ed25519::verify(std::span<const std::uint8_t> publicKey, std::string_view message,
                     std::span<const std::uint8_t> signature) {
    // Checked first, so the OpenSSL calls below see exactly 32 key bytes and 64 signature bytes.
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 fixes its own hash, and OpenSSL refuses a
    // separate one.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Ed25519 signs the whole message in one pass.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace lumetra
