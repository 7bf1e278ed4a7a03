/*
 * Creates short-lived certificates in memory with OpenSSL, so TLS tests need no files. An
 * authority signs itself once and keeps its certificate and key as PEM text, which is parsed again
 * for each server certificate it issues. Certificates without an authority go through the same
 * function and sign themselves.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace lumetra::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key makeKey() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
}

std::string pem(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied with its size
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, std::size_t(size));
    BIO_free(bio);
    return text;
}

Key readKey(const std::string& text) {
    // The BIO reads the string in place without copying, so text must stay alive until the BIO is
    // freed.
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    BIO_free(bio);
    return key;
}

Certificate readCertificate(const std::string& text) {
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    Certificate certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), &X509_free);
    BIO_free(bio);
    return certificate;
}

// The subject's public key must already be set, because the value "hash" is computed from it.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        throw std::runtime_error("bad certificate extension " + value);
    }
    // X509_add_ext stores a copy, so this extension is still ours to free. The -1 appends it at
    // the end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for name and key, signed by the issuer (itself when issuer is null).
TestCertificate make(const std::string& name, bool authority, X509* issuer, EVP_PKEY* issuerKey) {
    // Shared by all calls, so certificates from one issuer get different serial numbers, the first
    // being 2.
    static long serial = 1;
    Key key = makeKey();
    Certificate certificate(X509_new(), &X509_free);
    X509* cert = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // Valid from an hour ago, so a small clock difference doesn't make it not yet valid, and until
    // a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert;
    // For a self-signed certificate this copies its own subject name, which therefore has to be
    // set first.
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(cert, signer, NID_key_usage,
                 authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (!authority) {
        in6_addr address{};
        const bool isAddress = inet_pton(AF_INET, name.c_str(), &address) == 1 ||
                               inet_pton(AF_INET6, name.c_str(), &address) == 1;
        addExtension(cert, signer, NID_subject_alt_name, (isAddress ? "IP:" : "DNS:") + name);
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields and extensions set above. The
    // issuer and its key must be passed together, or the name and the signature would disagree.
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key.get(), EVP_sha256());
    return {pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); }), pem([&](BIO* bio) {
                return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr,
                                                nullptr);
            })};
}

}  // namespace

TestAuthority::TestAuthority() : root_(make("Lumetra Test Authority", true, nullptr, nullptr)) {}

TestCertificate TestAuthority::issue(const std::string& name) const {
    // Both parsed objects live until make() returns, since it only borrows their pointers.
    Certificate issuer = readCertificate(root_.certificatePEM);
    Key key = readKey(root_.keyPEM);
    return make(name, false, issuer.get(), key.get());
}

TestCertificate selfSignedCertificate(const std::string& name) {
    return make(name, false, nullptr, nullptr);
}

}  // namespace lumetra::testing
