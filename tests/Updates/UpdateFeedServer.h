#pragma once

#include "Output/Stream/TestCertificates.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::testing {

// A private nginx serving a folder over HTTPS on loopback (a certificate for 127.0.0.1 from
// an authority made for the test) and the same folder over plain HTTP on a second port.
// "/redirect-to-http" answers with a redirect to the plain port's "/feed.json".
class UpdateFeedServer {
public:
    UpdateFeedServer();
    ~UpdateFeedServer();

    // False with nginx's words in failure().
    bool start();
    const std::string& failure() const { return failure_; }

    const std::filesystem::path& site() const { return site_; }
    // The authority's certificate in a PEM file, to trust.
    std::filesystem::path authorityFile() const { return folder_ / "authority.pem"; }
    std::string httpsURL(const std::string& path) const;
    std::string httpURL(const std::string& path) const;
    // The lines of the access log (one per request). nginx logs a request after its reply
    // went out, so a client can have its answer before the line is there.
    std::vector<std::string> requests() const;
    // The lines once one holds the text (up to 10 s); whatever is there by then.
    std::vector<std::string> requestsOnceLogged(const std::string& text) const;

private:
    TempDir folder_;
    std::filesystem::path site_;
    TestAuthority authority_;
    std::uint16_t httpsPort_ = 0;
    std::uint16_t httpPort_ = 0;
    std::unique_ptr<ChildProgram> nginx_;
    std::string failure_;
};

// An Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // The raw 32-byte public key in base64.
    std::string publicKeyBase64() const;
    // The signature of the text, base64.
    std::string sign(const std::string& text) const;

private:
    void* key_;
};

}  // namespace lumetra::testing
