/*
 * Keeps a private key and a self-signed certificate as two PEM files in one folder and hands them
 * out as a checked pair. loadOrGenerateIdentity() takes the folder lock, tests whether the stored
 * pair still fits the current address, hostname and date, issues a new certificate if not, and
 * loads the result. The network lookups and the clock come in as functions, so the decisions
 * depend only on them and on the files. The static functions at the end compute fingerprints and a
 * one-line summary from a certificate and need no store.
 */
#include "WebCamera/TLSIdentityStore.h"

#include "Pairing/NetworkInfo.h"
#include "Persistence/AppStorage.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/SelfSignedCertificate.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Text/UUID.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumetra {

namespace {

namespace fs = std::filesystem;
using Kind = TLSIdentityStore::Error::Kind;

// None means the file did not open. An empty file gives an empty string, which is left for the PEM
// parsing to judge.
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the error code as a value, because a call made between the failure and this one may change
// errno.
TLSIdentityStore::Error fileError(const std::string& operation, const fs::path& path, int code) {
    return {Kind::fileSystem, {}, operation + " " + path.string() + ": " + std::strerror(code)};
}

// Writes a new file with the mode, failing if it exists.
std::expected<void, TLSIdentityStore::Error> writeNew(const fs::path& path, const std::string& text,
                                                      mode_t mode) {
    // O_CLOEXEC keeps a program started meanwhile from inheriting a descriptor to the private key.
    // The umask can take bits away from the mode given here, which is why chmod follows at the
    // end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return std::unexpected(fileError("could not create", path, errno));
    }
    std::size_t written = 0;
    // write() may accept only part of the text, so the loop goes on from the count reached; a
    // signal that interrupts it before any byte is written just repeats the call.
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Saved before close(), which may overwrite errno.
            const int code = errno;
            ::close(fd);
            return std::unexpected(fileError("could not write", path, code));
        }
        written += std::size_t(count);
    }
    // The bytes are forced to disk before the caller renames the file into place, so that a crash
    // does not leave the final name on an empty or partial file.
    const bool synced = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    // With a umask of 077 a certificate asked for as 0644 is created as 0600, and chmod restores
    // 0644. The key starts at 0600 or tighter, so it is at no moment readable by others. The error
    // is errno if chmod failed, the saved code if fsync did.
    if (!synced || ::chmod(path.c_str(), mode) != 0) {
        return std::unexpected(fileError("could not write", path, synced ? errno : code));
    }
    return {};
}

// Holds an exclusive flock on the folder's lock file for its life.
class FolderLock {
public:
    explicit FolderLock(const fs::path& directory) {
        fd_ = ::open((directory / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // Waits until the present holder lets go, and tries again after a signal. An flock
            // belongs to the open file, and each FolderLock opens its own, so two stores in one
            // process exclude each other too. For the same reason, taking a second lock on the
            // folder while holding one would wait forever.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    // The lock file itself stays in place. If it were deleted, one process could hold the old file
    // while another locks a new one of the same name.
    ~FolderLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // A copy would unlock and close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Text of nothing but blanks gives an empty string. For "  ab " first is 2 and last is 3, so 3 - 2
// + 1 = 2 characters are kept.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Two upper-case digits a byte, high half first: the bytes 10 and 255 become "0A:FF". A SHA-256
// digest of 32 bytes gives 95 characters.
std::string colonPairs(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ':';
        }
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

}  // namespace

std::string TLSIdentityStore::Error::description() const {
    switch (kind) {
        case Kind::opensslCommandFailed:
            return "openssl " + command + " failed: " + output;
        case Kind::loadFailed:
            return "could not load the TLS key and certificate: " + output;
        case Kind::noLANAddress:
            return "no usable LAN address for the TLS certificate";
        case Kind::fileSystem:
            return output;
    }
    // Reached only by a value outside the enumerators, and keeps the function returning on all
    // paths.
    return output;
}

TLSIdentityStore::TLSIdentityStore(fs::path directory,
                                   std::function<std::optional<std::string>()> currentLANAddress,
                                   std::function<std::string()> currentHostname,
                                   std::function<std::vector<std::string>()> candidateAddresses,
                                   int validityDays, double renewalMargin, WallClock now)
    : directory_(std::move(directory)),
      currentLANAddress_(std::move(currentLANAddress)),
      currentHostname_(std::move(currentHostname)),
      candidateAddresses_(std::move(candidateAddresses)),
      validityDays_(validityDays),
      renewalMargin_(renewalMargin),
      now_(std::move(now)) {}

TLSIdentityStore TLSIdentityStore::standard() {
    return TLSIdentityStore(
        AppStorage::directory("WebCamera"),
        []() -> std::optional<std::string> {
            auto chosen = NetworkInfo::selectLANInterface(
                NetworkInfo::currentInterfaces(false), NetworkInfo::cachedDefaultRouteInterface(),
                NetworkInfo::preferredInterface(), std::nullopt);
            // No chosen interface passes through as none, which loadOrGenerateIdentity() reports
            // as noLANAddress.
            if (!chosen) {
                return std::nullopt;
            }
            return chosen->address;
        },
        [] {
            // The array is zeroed and gethostname() is given one byte less than its size, so the
            // name ends in a zero even if it was cut short.
            char name[256] = {};
            ::gethostname(name, sizeof name - 1);
            return NetworkInfo::bonjourHost(std::string(name));
        },
        [] {
            std::vector<std::string> addresses;
            for (const auto& candidate : NetworkInfo::lanDiagnostics().candidates) {
                addresses.push_back(candidate.addr);
            }
            return addresses;
        });
}

// The advertised address comes first and each further one is added once: advertised A with
// candidates B, A, C, B gives A, B, C.
std::vector<std::string> TLSIdentityStore::sanAddresses(const std::string& advertised) const {
    std::vector<std::string> addresses{advertised};
    for (auto& address : candidateAddresses_()) {
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

// Compares the public key inside the certificate with the one derived from the private key. This
// catches a pair of which only the key was replaced. An unreadable file or an empty key counts as
// no match.
bool TLSIdentityStore::keyMatchesCertificate() const {
    const auto certificate = readText(certificatePath());
    const auto key = readText(keyPath());
    if (!certificate || !key) {
        return false;
    }
    const auto fromCertificate = SelfSignedCertificate::certificatePublicKeyDER(*certificate);
    const auto fromKey = SelfSignedCertificate::privateKeyPublicKeyDER(*key);
    return fromCertificate && fromKey && !fromCertificate->empty() && *fromCertificate == *fromKey;
}

// Only the advertised address and the hostname must be in the certificate. The other candidate
// addresses are added when one is issued but not checked here, so a change among them alone causes
// no reissue.
bool TLSIdentityStore::certificateIsCurrent(const std::string& ip,
                                            const std::string& hostname) const {
    const auto certificate = readText(certificatePath());
    if (!certificate) {
        return false;
    }
    const auto names = SelfSignedCertificate::subjectAltNames(*certificate);
    if (!names) {
        return false;
    }
    // The entries carry their type as a prefix and are compared whole, so an address matches only
    // an address entry and a hostname only a DNS entry.
    const auto has = [&](const std::string& entry) {
        return std::find(names->begin(), names->end(), entry) != names->end();
    };
    if (!has("IP Address:" + ip) || !has("DNS:" + hostname)) {
        return false;
    }
    const auto expiry = SelfSignedCertificate::notAfter(*certificate);
    const auto margin = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(renewalMargin_));
    // The margin is in seconds and makes renewal happen before expiry: with a margin of 30 days, a
    // certificate with 20 days left is no longer current. An expiry exactly at the margin is too
    // late as well, and an unreadable one counts as not current.
    return expiry && *expiry > now_() + margin;
}

// Expects the caller to hold the folder lock; taking it here would block against the caller's own.
std::expected<void, TLSIdentityStore::Error> TLSIdentityStore::generateCertificate(
    const std::vector<std::string>& lanAddresses, const std::string& hostname) {
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error) {
        return std::unexpected(fileError("could not create", directory_, error.value()));
    }
    // Inside the target folder, so the renames below stay on one file system, where each replaces
    // its file in a single step. The random name keeps clear of a scratch folder left by an
    // interrupted run.
    const fs::path scratch = directory_ / (".gen-" + UUID::random().string());
    // create_directory() returns false without an error if the folder already exists, so EEXIST
    // stands in for the missing code.
    if (!fs::create_directory(scratch, error)) {
        return std::unexpected(
            fileError("could not create", scratch, error ? error.value() : EEXIST));
    }
    // The work sits in a lambda so that every return inside it still passes the removal of the
    // scratch folder, which can hold a copy of the private key.
    auto result = [&]() -> std::expected<void, Error> {
        // A stored key that still reads is used again. The public key, and with it spkiSHA256(),
        // then survives a renewal, while the certificate's own fingerprint changes.
        std::optional<std::string> key = readText(keyPath());
        if (!key || !SelfSignedCertificate::privateKeyReads(*key)) {
            auto fresh = SelfSignedCertificate::generateRSAKeyPEM(2048);
            if (!fresh) {
                // The command word only shapes the message, here "openssl req failed: " and the
                // reason.
                return std::unexpected(
                    Error{Kind::opensslCommandFailed, "req", fresh.error().text});
            }
            key = std::move(*fresh);
        }
        std::vector<std::string> dnsNames{"localhost", hostname};
        auto certificate = SelfSignedCertificate::issue(*key, {.commonName = commonName,
                                                               .ipAddresses = lanAddresses,
                                                               .dnsNames = dnsNames,
                                                               .validityDays = validityDays_,
                                                               .notBefore = now_()});
        if (!certificate) {
            return std::unexpected(
                Error{Kind::opensslCommandFailed, "req", certificate.error().text});
        }
        // Both files are complete in the scratch folder before either final name is touched, so a
        // failed write leaves the old pair as it was.
        if (auto written = writeNew(scratch / "key.pem", *key, 0600); !written) {
            return written;
        }
        if (auto written = writeNew(scratch / "cert.pem", *certificate, 0644); !written) {
            return written;
        }
        // The two renames are separate steps. If the second fails after a fresh key went in, the
        // old certificate no longer matches, keyMatchesCertificate() says so on the next run, and
        // a certificate is issued for the key already in place.
        if (::rename((scratch / "key.pem").c_str(), keyPath().c_str()) != 0) {
            return std::unexpected(fileError("could not replace", keyPath(), errno));
        }
        if (::rename((scratch / "cert.pem").c_str(), certificatePath().c_str()) != 0) {
            return std::unexpected(fileError("could not replace", certificatePath(), errno));
        }
        std::string covered;
        for (const auto& address : lanAddresses) {
            covered += (covered.empty() ? "IP:" : ",IP:") + address;
        }
        Log::webcam.info("[WebCamera] WebCamera TLS identity (re)generated, SAN covers {}",
                         covered);
        return {};
    }();
    // A failure to clean up goes into error and is not reported; the caller gets the result of the
    // issue itself.
    fs::remove_all(scratch, error);
    return result;
}

// Returns the PEM texts only after the two have passed the check as a server pair, so a caller
// does not get files that merely exist.
std::expected<TLSIdentityStore::Identity, TLSIdentityStore::Error> TLSIdentityStore::load() const {
    const auto certificate = readText(certificatePath());
    const auto key = readText(keyPath());
    if (!certificate || !key) {
        return std::unexpected(Error{Kind::loadFailed, {}, "the files do not read"});
    }
    if (auto checked = SelfSignedCertificate::checkServerPair(*certificate, *key); !checked) {
        return std::unexpected(Error{Kind::loadFailed, {}, checked.error().text});
    }
    return Identity{*certificate, *key};
}

std::expected<TLSIdentityStore::Identity, TLSIdentityStore::Error>
TLSIdentityStore::loadOrGenerateIdentity() {
    // Asked first, so that without an address the call fails before it creates or changes anything
    // on disk.
    const auto address = currentLANAddress_();
    if (!address) {
        return std::unexpected(Error{Kind::noLANAddress, {}, {}});
    }
    const std::string hostname = currentHostname_();
    std::error_code error;
    // Has to come before the lock, whose file lies in this folder: open() creates a file but not
    // its parent.
    fs::create_directories(directory_, error);
    if (error) {
        return std::unexpected(fileError("could not create", directory_, error.value()));
    }
    // Held until the function returns, over check, issue and load together. A second process waits
    // here and then finds the fresh pair usable instead of issuing another over it.
    FolderLock lock(directory_);
    // The tests run from cheap to costly and stop at the first that fails, so the files are parsed
    // only if both exist.
    const bool usable = fs::exists(keyPath()) && fs::exists(certificatePath()) &&
                        keyMatchesCertificate() && certificateIsCurrent(*address, hostname);
    if (!usable) {
        if (auto generated = generateCertificate(sanAddresses(*address), hostname); !generated) {
            return std::unexpected(generated.error());
        }
    }
    auto loaded = load();
    if (loaded) {
        return loaded;
    }
    // Files can pass the tests above and still be refused as a server pair. One reissue is tried,
    // and the result of the second load is returned either way, so a lasting fault ends in an
    // error and not in a loop.
    Log::webcam.error("[WebCamera] WebCamera TLS identity import failed ({}); reissuing once",
                      loaded.error().description());
    if (auto generated = generateCertificate(sanAddresses(*address), hostname); !generated) {
        return std::unexpected(generated.error());
    }
    return load();
}

// Hashes only the public key, so certificates issued for the same key share this value.
std::optional<std::string> TLSIdentityStore::spkiSHA256OfPEM(const std::string& certificatePEM) {
    const auto der = SelfSignedCertificate::certificatePublicKeyDER(certificatePEM);
    if (!der || der->empty()) {
        return std::nullopt;
    }
    const auto digest = sha256(std::span<const std::uint8_t>(*der));
    return hexString(digest);
}

std::optional<std::string> TLSIdentityStore::spkiSHA256(const fs::path& certPath) {
    const auto text = readText(certPath);
    return text ? spkiSHA256OfPEM(*text) : std::nullopt;
}

// Hashes the whole certificate, so it changes with each issue even if the key stays. The key in
// the identity is not used.
std::optional<std::string> TLSIdentityStore::certificateSHA256Fingerprint(
    const Identity& identity) {
    const auto der = SelfSignedCertificate::certificateDER(identity.certificatePEM);
    if (!der) {
        return std::nullopt;
    }
    const auto digest = sha256(std::span<const std::uint8_t>(*der));
    return colonPairs(digest);
}

std::optional<std::string> TLSIdentityStore::summarize(const fs::path& certPath) {
    const auto certificate = readText(certPath);
    if (!certificate) {
        return std::nullopt;
    }
    const auto text = SelfSignedCertificate::printedText(*certificate);
    // The key is left empty, since the fingerprint needs the certificate alone.
    const auto fingerprint = certificateSHA256Fingerprint({*certificate, {}});
    if (!text || !fingerprint) {
        return std::nullopt;
    }
    // Adds the fingerprint as one more line in the form certificateSummary() looks for, so that a
    // single parser handles all three values.
    return certificateSummary(*text + "sha256 Fingerprint=" + *fingerprint + "\n");
}

// Reads printed certificate text line by line and picks out three values. If a value occurs more
// than once the last one wins.
std::optional<std::string> TLSIdentityStore::certificateSummary(std::string_view text) {
    std::optional<std::string> san;
    std::optional<std::string> expiry;
    std::optional<std::string> fingerprint;
    bool afterSANHeader = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The last line may lack a newline, so a failed search is clamped to the text's end. For
        // "a\nb" the first round gives end 1 and start 2, the second end 3, which is the size and
        // stops the loop.
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        const auto first = raw.find_first_not_of(" \t\r");
        // Skips blank lines before the header flag is touched, so one between the header and its
        // value does no harm. On a blank last line start is already past the end, and the loop
        // stops by its own condition.
        if (first == std::string_view::npos) {
            continue;
        }
        const std::string line = trimmed(raw);
        // The names stand on the line after their header, so the flag set by one line is used by
        // the next. Testing only the start of the header also accepts one with "critical" behind
        // it.
        if (afterSANHeader) {
            san = line;
        }
        afterSANHeader = line.starts_with("X509v3 Subject Alternative Name");
        if (line.starts_with("Not After :")) {
            // 11 is the length of "Not After :".
            expiry = trimmed(std::string_view(line).substr(11));
        }
        if (line.find("Fingerprint=") != std::string::npos) {
            // Cuts at the first equals sign, so "sha256 Fingerprint=0A:FF" leaves "0A:FF".
            fingerprint = line.substr(line.find('=') + 1);
        }
        if (end == text.size()) {
            break;
        }
    }
    // An expiry date alone is not enough for a summary; at least the names or the fingerprint must
    // have been found.
    if (!san && !fingerprint) {
        return std::nullopt;
    }
    std::string summary;
    const auto add = [&](const std::string& part) {
        // The separator goes only between parts, so a missing value leaves no stray one behind.
        summary += (summary.empty() ? "" : "  \u00B7  ") + part;
    };
    if (san) {
        add("SAN: " + *san);
    }
    if (expiry) {
        add("expires: " + *expiry);
    }
    if (fingerprint) {
        add("SHA-256: " + *fingerprint);
    }
    return summary;
}

}  // namespace lumetra
