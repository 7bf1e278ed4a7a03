#pragma once

#include "MediaServer/ServerCredentials.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Crypto/SecureRandom.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// Janus's three loopback APIs. Constants in production; a test host uses free ports.
struct JanusPorts {
    std::uint16_t http = 7883;
    std::uint16_t admin = 7884;
    std::uint16_t websocket = 7885;
    bool operator==(const JanusPorts&) const = default;
};

// The per-install credentials ("livekit-credentials.json", 0600) and the folder of Janus
// configuration generated from them ("janus-generated", 0700, files 0600). Files are written only
// when their bytes change. Main thread (its file work is small and synchronous).
class ServerCredentialsStore {
public:
    using Writer = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>,
                                                                  const std::filesystem::path&)>;
    using RandomSource =
        std::function<std::expected<void, SecureRandomError>(std::span<std::uint8_t>)>;
    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view credentialsFileName = "livekit-credentials.json";
    static constexpr std::string_view configFolderName = "janus-generated";
    static constexpr std::string_view roomName = "lumetra-room";
    static constexpr std::string_view randomFailure = "secure random source failed";

    struct Prepared {
        ServerCredentials credentials;
        // Why the generated folder could not be written (or no credentials could be made).
        std::optional<std::string> configWriteError;
    };

    ServerCredentialsStore(std::filesystem::path directory, Environment environment,
                           std::shared_ptr<PersistenceHealth> health, Writer writer = {},
                           RandomSource random = fillSecureRandom, JanusPorts ports = {});

    Prepared prepare(const std::optional<std::string>& rtcInterface);
    // The pair prepare finds or makes, the generated folder left alone: only the media
    // server's supervisor renders it, with the ports it chose. Empty when none could be made.
    ServerCredentials credentials();
    // The interface janus.jcfg on disk pins, or none.
    std::optional<std::string> pinnedInterfaceOnDisk() const;
    const std::optional<std::string>& lastRTCInterface() const { return lastRTCInterface_; }

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path configFolder() const { return directory_ / configFolderName; }
    std::filesystem::path configFile() const { return configFolder() / "janus.jcfg"; }
    const JanusPorts& ports() const { return ports_; }

    // 1 to 15 characters of [A-Za-z0-9._-], the first a letter or a digit.
    static std::optional<std::string> sanitizedInterface(const std::optional<std::string>& name);
    // The generated folder's files by name: pure and deterministic.
    static std::map<std::string, std::string> renderServerConfig(
        const ServerCredentials& credentials, const std::optional<std::string>& rtcInterface,
        const std::filesystem::path& folder, const JanusPorts& ports = {});
    // Hidden 0600 temporary file beside target, then an atomic rename.
    static std::expected<void, std::string> writeSecretFile(std::span<const std::uint8_t> bytes,
                                                            const std::filesystem::path& target);
    static Environment processEnvironment();
    // The build's development pair, when both settings are given (the secret 32+ characters).
    static std::optional<ServerCredentials> developmentCredentials();

private:
    // The stored pair (made and saved when missing or unusable) or, when asked for and
    // configured, the development pair (development set).
    std::optional<ServerCredentials> resolve(bool& development);
    std::optional<ServerCredentials> memoisedOrFresh(const std::string& key);
    bool persist(const ServerCredentials& credentials, bool overwrite);
    std::optional<std::string> reconcileServerConfig(
        const ServerCredentials& credentials, const std::optional<std::string>& rtcInterface);
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes,
                                           const std::filesystem::path& target) const;
    std::optional<std::string> randomToken(std::size_t byteCount) const;

    std::filesystem::path directory_;
    Environment environment_;
    std::shared_ptr<PersistenceHealth> health_;
    Writer writerOverride_;
    RandomSource random_;
    JanusPorts ports_;
    std::optional<std::string> lastRTCInterface_;
};

}  // namespace lumetra
