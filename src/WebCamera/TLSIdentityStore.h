#pragma once

#include "Platform/Runtime/Clocks.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The web-camera server's self-signed identity: "key.pem" (0600) and "cert.pem" in its folder,
// reissued when they no longer name this computer's address and host name or come close to
// expiry, the key kept whenever it still reads so that its public-key pin survives. A lock file
// keeps two resolutions from working on the folder at once. Blocking; run it off the main thread.
class TLSIdentityStore {
public:
    struct Error {
        enum class Kind { opensslCommandFailed, loadFailed, noLANAddress, fileSystem };
        Kind kind = Kind::fileSystem;
        // opensslCommandFailed: the step ("req", "pkey"); loadFailed: unused.
        std::string command;
        // OpenSSL's text, or the file error's description.
        std::string output;
        std::string description() const;
    };

    // The PEM pair the server loads into its TLS context.
    struct Identity {
        std::string certificatePEM;
        std::string keyPEM;
    };

    static constexpr int defaultValidityDays = 825;
    static constexpr double defaultRenewalMargin = 2592000;
    static constexpr const char* commonName = "lumetra-webcam";

    TLSIdentityStore(std::filesystem::path directory,
                     std::function<std::optional<std::string>()> currentLANAddress,
                     std::function<std::string()> currentHostname,
                     std::function<std::vector<std::string>()> candidateAddresses,
                     int validityDays = defaultValidityDays,
                     double renewalMargin = defaultRenewalMargin,
                     WallClock now = systemWallClock());

    // The production store: the "WebCamera" folder of the data folder, NetworkInfo's address,
    // host name and candidates.
    static TLSIdentityStore standard();

    std::expected<Identity, Error> loadOrGenerateIdentity();
    bool keyMatchesCertificate() const;
    bool certificateIsCurrent(const std::string& ip, const std::string& hostname) const;
    std::expected<void, Error> generateCertificate(const std::vector<std::string>& lanAddresses,
                                                   const std::string& hostname);
    // The advertised address first, then each candidate once.
    std::vector<std::string> sanAddresses(const std::string& advertised) const;

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path keyPath() const { return directory_ / "key.pem"; }
    std::filesystem::path certificatePath() const { return directory_ / "cert.pem"; }

    // Lower-case hex SHA-256 of the certificate's DER public key.
    static std::optional<std::string> spkiSHA256(const std::filesystem::path& certPath);
    static std::optional<std::string> spkiSHA256OfPEM(const std::string& certificatePEM);
    // Upper-case hex pairs joined by ":" of the SHA-256 of the DER certificate.
    static std::optional<std::string> certificateSHA256Fingerprint(const Identity& identity);
    // "SAN: … · expires: … · SHA-256: …" of a certificate file.
    static std::optional<std::string> summarize(const std::filesystem::path& certPath);
    // The summary of the certificate's printed text with its fingerprint line.
    static std::optional<std::string> certificateSummary(std::string_view text);

private:
    std::expected<Identity, Error> load() const;

    std::filesystem::path directory_;
    std::function<std::optional<std::string>()> currentLANAddress_;
    std::function<std::string()> currentHostname_;
    std::function<std::vector<std::string>()> candidateAddresses_;
    int validityDays_;
    double renewalMargin_;
    WallClock now_;
};

}  // namespace lumetra
