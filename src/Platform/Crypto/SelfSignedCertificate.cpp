/*
 * Makes RSA keys and self-signed certificates with OpenSSL, and reads them back from PEM text.
 * Each public function parses its PEM input afresh, works on OpenSSL objects held by owning
 * pointers, and returns plain strings, byte vectors or times, so no OpenSSL object leaves this
 * code. A key from generateRSAKeyPEM can go to issue, and checkServerPair can then test the
 * resulting pair. OpenSSL's per-thread error queue is the shared state: failures are either turned
 * into text from it or cleared from it.
 */
#include "Platform/Crypto/SelfSignedCertificate.h"

#include "Platform/Crypto/SecureRandom.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <ctime>
#include <memory>

namespace lumetra::SelfSignedCertificate {

namespace {

// One deleter with an overload for each OpenSSL type, so Owned picks the matching free function at
// compile time. A new type held in Owned needs its overload here.
struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Reports the earliest queued error, which is usually the root cause, and drops the rest so they
// cannot show up in a later, unrelated failure. The fallback is used when the queue is empty.
CryptoError lastError(std::string fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return {std::move(fallback)};
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return {text};
}

// The BIO reads the string's own memory without copying it, so text must outlive the returned BIO.
Owned<BIO> readBIO(const std::string& text) {
    return Owned<BIO>(BIO_new_mem_buf(text.data(), int(text.size())));
}

// The data pointer still belongs to the BIO, so the bytes are copied out before the caller frees
// it.
std::string drain(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, std::size_t(length)) : std::string();
}

Owned<EVP_PKEY> readKey(const std::string& keyPEM) {
    auto bio = readBIO(keyPEM);
    Owned<EVP_PKEY> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                            : nullptr);
    // Cleared on success and failure alike. A null result therefore carries no OpenSSL reason, and
    // callers supply their own message.
    ERR_clear_error();
    return key;
}

Owned<X509> readCertificate(const std::string& certPEM) {
    auto bio = readBIO(certPEM);
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                : nullptr);
    ERR_clear_error();
    return certificate;
}

// The bytes an i2d_ function wrote into OpenSSL's memory.
std::optional<std::vector<std::uint8_t>> takeDER(int length, unsigned char* bytes) {
    // Zero or a negative length means the encoder failed, so there is no buffer to copy or free.
    if (length <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::vector<std::uint8_t> der(bytes, bytes + length);
    OPENSSL_free(bytes);
    return der;
}

std::optional<std::vector<std::uint8_t>> publicKeyDER(EVP_PKEY* key) {
    // Starting from null makes i2d_PUBKEY allocate the buffer itself; takeDER then copies and
    // frees it.
    unsigned char* bytes = nullptr;
    const int length = i2d_PUBKEY(key, &bytes);
    return takeDER(length, bytes);
}

bool addExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject because it signs itself; the key
    // identifier extensions take their values from it.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // X509_add_ext stores a copy, so the local extension is still freed here. Position -1 appends
    // it.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The length alone tells the family: 4 bytes are IPv4 and 16 are IPv6. Other lengths give an empty
// string.
std::string ipText(const ASN1_OCTET_STRING* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    if (length == 4) {
        inet_ntop(AF_INET, bytes, text, sizeof text);
    } else if (length == 16) {
        inet_ntop(AF_INET6, bytes, text, sizeof text);
    }
    return text;
}

}  // namespace

std::expected<std::string, CryptoError> generateRSAKeyPEM(int bits) {
    Owned<EVP_PKEY> key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) {
        return std::unexpected(lastError("RSA key generation failed"));
    }
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        return std::unexpected(lastError("could not write the key"));
    }
    return drain(out.get());
}

bool privateKeyReads(const std::string& keyPEM) {
    return readKey(keyPEM) != nullptr;
}

std::expected<std::string, CryptoError> issue(const std::string& keyPEM, const Request& request) {
    auto key = readKey(keyPEM);
    if (!key) {
        return std::unexpected(CryptoError{"could not read the private key"});
    }
    Owned<X509> certificate(X509_new());
    std::vector<std::uint8_t> serialBytes(16);
    if (!certificate || !fillSecureRandom(serialBytes)) {
        return std::unexpected(lastError("could not make the certificate"));
    }
    // The first byte is the most significant one, so 0xF3 becomes 0x73. With the top bit clear the
    // serial fits in 16 DER bytes, without a leading zero byte.
    serialBytes[0] &= 0x7F;  // a positive serial
    Owned<BIGNUM> serial(BN_bin2bn(serialBytes.data(), int(serialBytes.size()), nullptr));
    std::time_t start = std::chrono::system_clock::to_time_t(request.notBefore);
    // This points into the certificate, so the entry added below changes its subject directly, and
    // the name must not be freed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The chain runs in order and stops at the first failure. Version numbers are stored from
    // zero, so 2 means version 3. The common name must be added before the subject is copied as
    // the issuer, or the issuer would stay empty. Both dates count from start: with 825 validity
    // days, notAfter is 825 days after notBefore.
    const bool built =
        serial && X509_set_version(certificate.get(), 2) == 1 &&
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
        X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &start) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(certificate.get()), request.validityDays, 0, &start) !=
            nullptr &&
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0) == 1 &&
        X509_set_issuer_name(certificate.get(), name) == 1 &&
        X509_set_pubkey(certificate.get(), key.get()) == 1;
    if (!built) {
        return std::unexpected(lastError("could not make the certificate"));
    }
    // Builds one comma-separated list in OpenSSL's extension syntax: DNS names a and b alone give
    // DNS:a,DNS:b.
    std::string names;
    for (const auto& address : request.ipAddresses) {
        names += (names.empty() ? "IP:" : ",IP:") + address;
    }
    for (const auto& dns : request.dnsNames) {
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    }
    // The order matters: the subject key identifier hashes the public key set above, and the
    // authority key identifier then copies it from this same certificate. With no names, the
    // alternative name extension is left out.
    const bool extended =
        addExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
        addExtension(certificate.get(), NID_authority_key_identifier, "keyid:always") &&
        addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE") &&
        (names.empty() || addExtension(certificate.get(), NID_subject_alt_name, names));
    if (!extended) {
        return std::unexpected(lastError("could not add the certificate's extensions"));
    }
    // Signing comes last because the signature covers the fields and extensions set above. Success
    // returns the signature's size, not 1, hence the test against zero.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        return std::unexpected(lastError("could not sign the certificate"));
    }
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), certificate.get()) != 1) {
        return std::unexpected(lastError("could not write the certificate"));
    }
    return drain(out.get());
}

std::optional<std::vector<std::uint8_t>> certificatePublicKeyDER(const std::string& certPEM) {
    auto certificate = readCertificate(certPEM);
    if (!certificate) {
        return std::nullopt;
    }
    // A borrowed pointer that lives as long as the certificate, so it is not wrapped in Owned.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    return key ? publicKeyDER(key) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> privateKeyPublicKeyDER(const std::string& keyPEM) {
    auto key = readKey(keyPEM);
    return key ? publicKeyDER(key.get()) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> certificateDER(const std::string& certPEM) {
    auto certificate = readCertificate(certPEM);
    if (!certificate) {
        return std::nullopt;
    }
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate.get(), &bytes);
    return takeDER(length, bytes);
}

std::optional<std::vector<std::string>> subjectAltNames(const std::string& certPEM) {
    auto certificate = readCertificate(certPEM);
    if (!certificate) {
        return std::nullopt;
    }
    Owned<GENERAL_NAMES> names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    // A certificate without this extension gives no value, as an unreadable one does, rather than
    // an empty list.
    if (!names) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    // Keeps the certificate's order and skips entries that are neither IP addresses nor DNS names,
    // so the list can be empty.
    for (int index = 0; index < sk_GENERAL_NAME_num(names.get()); ++index) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), index);
        if (entry->type == GEN_IPADD) {
            entries.push_back("IP Address:" + ipText(entry->d.iPAddress));
        } else if (entry->type == GEN_DNS) {
            const auto* text = entry->d.dNSName;
            // ASN.1 strings carry their own length, so the text is built from that and not from a
            // terminating zero.
            entries.push_back(
                "DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                     std::size_t(ASN1_STRING_length(text))));
        }
    }
    return entries;
}

std::optional<std::chrono::system_clock::time_point> notAfter(const std::string& certPEM) {
    auto certificate = readCertificate(certPEM);
    if (!certificate) {
        return std::nullopt;
    }
    std::tm parts{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate.get()), &parts) != 1) {
        return std::nullopt;
    }
    // The parsed fields are in UTC, so timegm is needed; mktime would shift the result by the
    // local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

std::optional<std::string> printedText(const std::string& certPEM) {
    auto certificate = readCertificate(certPEM);
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!certificate || !out || X509_print_ex(out.get(), certificate.get(), 0, 0) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return drain(out.get());
}

std::expected<void, CryptoError> checkServerPair(const std::string& certPEM,
                                                 const std::string& keyPEM) {
    Owned<SSL_CTX> context(SSL_CTX_new(TLS_server_method()));
    auto certificate = readCertificate(certPEM);
    auto key = readKey(keyPEM);
    if (!context) {
        return std::unexpected(lastError("no TLS context"));
    }
    if (!certificate) {
        return std::unexpected(CryptoError{"the certificate does not read"});
    }
    if (!key) {
        return std::unexpected(CryptoError{"the private key does not read"});
    }
    // The certificate goes in first so that the key has something to be compared with. The context
    // takes its own references, and the whole setup is discarded on return.
    if (SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        return std::unexpected(lastError("the key is not the certificate's"));
    }
    return {};
}

}  // namespace lumetra::SelfSignedCertificate
