#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Keys and self-signed certificates in PEM form through OpenSSL. Pure; any thread.
namespace SelfSignedCertificate {

// OpenSSL's own text for what failed (its error queue, else a short description).
struct CryptoError {
    std::string text;
};

struct Request {
    std::string commonName;
    // "IP:" entries first, in order, then "DNS:" entries.
    std::vector<std::string> ipAddresses;
    std::vector<std::string> dnsNames;
    int validityDays = 825;
    std::chrono::system_clock::time_point notBefore;
};

// A new unencrypted RSA key.
std::expected<std::string, CryptoError> generateRSAKeyPEM(int bits);
// Whether the PEM text holds a private key that parses.
bool privateKeyReads(const std::string& keyPEM);
// A version 3 certificate for the key, signed with it (SHA-256), with the extensions of a
// self-signed authority and the subject alternative names.
std::expected<std::string, CryptoError> issue(const std::string& keyPEM, const Request& request);

// DER SubjectPublicKeyInfo of the certificate's key and of the private key's public half.
std::optional<std::vector<std::uint8_t>> certificatePublicKeyDER(const std::string& certPEM);
std::optional<std::vector<std::uint8_t>> privateKeyPublicKeyDER(const std::string& keyPEM);
// The certificate in DER form.
std::optional<std::vector<std::uint8_t>> certificateDER(const std::string& certPEM);
// The subject alternative names as printed: "IP Address:10.0.0.2", "DNS:localhost".
std::optional<std::vector<std::string>> subjectAltNames(const std::string& certPEM);
std::optional<std::chrono::system_clock::time_point> notAfter(const std::string& certPEM);
// The certificate's printed text, as the x509 tool's "-text" writes it.
std::optional<std::string> printedText(const std::string& certPEM);
// Loads the pair into a TLS server context and checks that the key is the certificate's.
std::expected<void, CryptoError> checkServerPair(const std::string& certPEM,
                                                 const std::string& keyPEM);

}  // namespace SelfSignedCertificate

}  // namespace lumetra
