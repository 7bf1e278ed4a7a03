#include "WebCamera/TLSIdentityStore.h"

#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

struct Network {
    std::optional<std::string> address = "10.77.0.2";
    std::string host = "stage.local";
    std::vector<std::string> candidates{"10.88.0.5", "10.77.0.2"};
};

TLSIdentityStore makeStore(const fs::path& folder, const Network& network,
                           int validityDays = TLSIdentityStore::defaultValidityDays) {
    return TLSIdentityStore(
        folder, [&network] { return network.address; }, [&network] { return network.host; },
        [&network] { return network.candidates; }, validityDays);
}

std::string openssl(const std::vector<std::string>& arguments) {
    const auto result = runProgram("/usr/bin/openssl", arguments, 20);
    EXPECT_EQ(result.status, 0) << result.errors;
    return result.output;
}

bool hasScratchFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".gen-")) {
            return true;
        }
    }
    return false;
}

TEST(TLSIdentityStore, IssuesAKeyAndCertificateTheOpenSSLToolReadsBack) {
    testing::TempDir temp;
    Network network;
    auto store = makeStore(temp / "WebCamera", network);
    auto identity = store.loadOrGenerateIdentity();
    ASSERT_TRUE(identity) << identity.error().description();

    struct stat info {};
    ASSERT_EQ(::stat(store.keyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(hasScratchFolder(store.directory()));

    const auto text = openssl({"x509", "-in", store.certificatePath().string(), "-noout", "-text"});
    EXPECT_NE(text.find("Subject: CN = lumetra-webcam"), std::string::npos);
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
    EXPECT_NE(text.find("IP Address:10.77.0.2, IP Address:10.88.0.5, DNS:localhost, "
                        "DNS:stage.local"),
              std::string::npos)
        << text;
    // The tool agrees on the key pair and on the two pins.
    EXPECT_EQ(openssl({"x509", "-in", store.certificatePath().string(), "-noout", "-pubkey"}),
              openssl({"pkey", "-in", store.keyPath().string(), "-pubout"}));
    const auto fingerprint = openssl(
        {"x509", "-in", store.certificatePath().string(), "-noout", "-fingerprint", "-sha256"});
    const auto ours = TLSIdentityStore::certificateSHA256Fingerprint(*identity);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->size(), 95u);
    EXPECT_NE(fingerprint.find("=" + *ours), std::string::npos) << fingerprint;
    const auto spki = TLSIdentityStore::spkiSHA256(store.certificatePath());
    ASSERT_TRUE(spki);
    EXPECT_EQ(spki->size(), 64u);
    const auto der = temp / "pub.der";
    const auto pem = temp / "pub.pem";
    std::ofstream(pem) << openssl(
        {"x509", "-in", store.certificatePath().string(), "-noout", "-pubkey"});
    openssl({"pkey", "-pubin", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    EXPECT_NE(openssl({"dgst", "-sha256", der.string()}).find(*spki), std::string::npos);

    const auto summary = TLSIdentityStore::summarize(store.certificatePath());
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->starts_with("SAN: IP Address:10.77.0.2, IP Address:10.88.0.5"))
        << *summary;
    EXPECT_NE(summary->find("  \u00B7  expires: "), std::string::npos);
    EXPECT_NE(summary->find("  \u00B7  SHA-256: " + *ours), std::string::npos);
}

TEST(TLSIdentityStore, ReissuesOnlyWhenTheFilesNoLongerFitKeepingAReadableKey) {
    testing::TempDir temp;
    Network network;
    auto store = makeStore(temp / "WebCamera", network);
    auto first = store.loadOrGenerateIdentity();
    ASSERT_TRUE(first);
    const auto pin = TLSIdentityStore::spkiSHA256OfPEM(first->certificatePEM);

    // Nothing changed: the same files.
    auto again = store.loadOrGenerateIdentity();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificatePEM, first->certificatePEM);

    // A new host name: new certificate, same key.
    network.host = "renamed.local";
    auto renamed = store.loadOrGenerateIdentity();
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed->certificatePEM, first->certificatePEM);
    EXPECT_EQ(renamed->keyPEM, first->keyPEM);
    EXPECT_EQ(TLSIdentityStore::spkiSHA256OfPEM(renamed->certificatePEM), pin);
    EXPECT_NE(TLSIdentityStore::certificateSHA256Fingerprint(*renamed),
              TLSIdentityStore::certificateSHA256Fingerprint(*first));

    // A new address is named first.
    network.address = "10.99.0.7";
    auto moved = store.loadOrGenerateIdentity();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(store.certificateIsCurrent("10.99.0.7", "renamed.local"));
    EXPECT_TRUE(TLSIdentityStore::summarize(store.certificatePath())
                    ->starts_with("SAN: IP Address:10.99.0.7, IP Address:10.88.0.5, "
                                  "IP Address:10.77.0.2, DNS:localhost"));
    EXPECT_EQ(TLSIdentityStore::spkiSHA256OfPEM(moved->certificatePEM), pin);
    EXPECT_FALSE(hasScratchFolder(store.directory()));
}

TEST(TLSIdentityStore, ACertificateCloseToExpiryIsReissued) {
    testing::TempDir temp;
    Network network;
    auto shortLived = makeStore(temp / "WebCamera", network, 20);
    auto first = shortLived.loadOrGenerateIdentity();
    ASSERT_TRUE(first);
    EXPECT_FALSE(shortLived.certificateIsCurrent("10.77.0.2", "stage.local"));

    auto store = makeStore(temp / "WebCamera", network);
    auto renewed = store.loadOrGenerateIdentity();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->certificatePEM, first->certificatePEM);
    EXPECT_EQ(renewed->keyPEM, first->keyPEM);
    EXPECT_TRUE(store.certificateIsCurrent("10.77.0.2", "stage.local"));
}

TEST(TLSIdentityStore, AnUnreadableOrMissingKeyGetsANewOne) {
    for (const bool corrupt : {true, false}) {
        SCOPED_TRACE(corrupt ? "corrupt key" : "missing key");
        testing::TempDir temp;
        Network network;
        auto store = makeStore(temp / "WebCamera", network);
        auto first = store.loadOrGenerateIdentity();
        ASSERT_TRUE(first);
        if (corrupt) {
            std::ofstream(store.keyPath(), std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nnot\n";
        } else {
            fs::remove(store.keyPath());
        }
        EXPECT_FALSE(store.keyMatchesCertificate());
        auto second = store.loadOrGenerateIdentity();
        ASSERT_TRUE(second) << second.error().description();
        EXPECT_NE(second->keyPEM, first->keyPEM);
        EXPECT_NE(TLSIdentityStore::spkiSHA256OfPEM(second->certificatePEM),
                  TLSIdentityStore::spkiSHA256OfPEM(first->certificatePEM));
        EXPECT_TRUE(store.keyMatchesCertificate());
        EXPECT_NE(
            openssl({"pkey", "-in", store.keyPath().string(), "-noout", "-text"}).find("2048 bit"),
            std::string::npos);
    }
}

TEST(TLSIdentityStore, WithoutALANAddressNothingIsTouched) {
    testing::TempDir temp;
    Network network;
    auto store = makeStore(temp / "WebCamera", network);
    ASSERT_TRUE(store.loadOrGenerateIdentity());
    const auto before = fs::last_write_time(store.certificatePath());
    network.address.reset();
    network.host = "other.local";
    auto failed = store.loadOrGenerateIdentity();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "no usable LAN address for the TLS certificate");
    EXPECT_EQ(fs::last_write_time(store.certificatePath()), before);
}

TEST(TLSIdentityStore, SANListAndErrorTexts) {
    testing::TempDir temp;
    Network network;
    network.candidates = {"10.77.0.2", "10.1.1.1", "10.1.1.1", "10.2.2.2"};
    auto store = makeStore(temp.path(), network);
    EXPECT_EQ(store.sanAddresses("10.77.0.2"),
              (std::vector<std::string>{"10.77.0.2", "10.1.1.1", "10.2.2.2"}));
    using Kind = TLSIdentityStore::Error::Kind;
    EXPECT_EQ((TLSIdentityStore::Error{Kind::opensslCommandFailed, "req", "bad"}).description(),
              "openssl req failed: bad");
    EXPECT_EQ((TLSIdentityStore::Error{Kind::loadFailed, {}, "x"}).description(),
              "could not load the TLS key and certificate: x");
}

TEST(TLSIdentityStore, SummaryOfPrintedText) {
    const std::string full =
        "Certificate:\n"
        "        Validity\n"
        "            Not Before: Jan  1 00:00:00 2026 GMT\n"
        "            Not After : Apr  5 00:00:00 2028 GMT\n"
        "            X509v3 Subject Alternative Name: \n"
        "                IP Address:10.0.0.2, DNS:localhost\n"
        "\n"
        "sha256 Fingerprint=AB:CD\n";
    EXPECT_EQ(TLSIdentityStore::certificateSummary(full),
              "SAN: IP Address:10.0.0.2, DNS:localhost  \u00B7  expires: Apr  5 00:00:00 2028 "
              "GMT  \u00B7  SHA-256: AB:CD");
    const std::string noFingerprint = full.substr(0, full.find("sha256"));
    EXPECT_EQ(TLSIdentityStore::certificateSummary(noFingerprint),
              "SAN: IP Address:10.0.0.2, DNS:localhost  \u00B7  expires: Apr  5 00:00:00 2028 GMT");
    EXPECT_EQ(TLSIdentityStore::certificateSummary("Not After : Apr  5 00:00:00 2028 GMT\n"),
              std::nullopt);
}

}  // namespace
}  // namespace lumetra
