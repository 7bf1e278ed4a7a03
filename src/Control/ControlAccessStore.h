#pragma once

#include "Control/ControlAccessPolicy.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Crypto/SecureRandom.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

class UserDefaults;

// The stored bearer token, in its owner-only file.
struct ControlAccessTokenPayload {
    std::int64_t schemaVersion = 1;
    std::string token;

    bool operator==(const ControlAccessTokenPayload&) const = default;
};

void to_json(nlohmann::json& json, const ControlAccessTokenPayload& payload);
void from_json(const nlohmann::json& json, ControlAccessTokenPayload& payload);

// Reads the access scope (user defaults) and the bearer token (an owner-only file in the data
// folder) at launch, repairs an unreadable scope, makes a token when none is stored, and renews
// it. The token is never logged. Main thread (it reads and writes a small file at launch and on
// renewal, as the defaults file is read at launch).
class ControlAccessStore {
public:
    // Fills the bytes from a secure generator, or fails; there is no weaker fallback.
    using RandomSource =
        std::function<std::expected<void, SecureRandomError>(std::span<std::uint8_t>)>;

    static constexpr std::string_view scopeKey = "lumetra.control.access.scope";
    // Where older builds kept the token, in the defaults file; moved to the token file once.
    static constexpr std::string_view legacyTokenKey = "lumetra.control.access.token";
    static constexpr std::size_t tokenBytes = 24;

    ControlAccessStore(
        UserDefaults& defaults, const std::filesystem::path& dataFolder,
        RandomSource random = fillSecureRandom, WallClock now = systemWallClock(),
        std::shared_ptr<PersistenceHealth> health = PersistenceHealth::sharedPointer());

    // The scope (an unrecognised one: localhostOnly, logged and recorded as a health issue)
    // and the stored token, made and stored when there is none or it cannot be read. When no
    // token can be made, the policy's token is empty and nothing is stored; the next launch or
    // renewal tries again.
    ControlAccessPolicy load();

    // A new token, stored in place of the old one; the scope as stored. On failure nothing
    // changes.
    std::expected<ControlAccessPolicy, std::string> renewToken();

    // 24 random bytes in URL-safe Base64 without padding: 32 characters of A-Z, a-z, 0-9, "-"
    // and "_". Any thread.
    static std::expected<std::string, SecureRandomError> generateToken(
        const RandomSource& random = fillSecureRandom);

private:
    ControlAccessScope loadScope();
    std::string loadToken();
    // The token moved out of the defaults file, if one is there.
    std::optional<std::string> legacyToken() const;
    std::optional<std::string> makeAndStoreToken();

    UserDefaults& defaults_;
    RandomSource random_;
    WallClock now_;
    std::shared_ptr<PersistenceHealth> health_;
    PersistedJSONFile<ControlAccessTokenPayload> tokenFile_;
    ControlAccessScope scope_ = ControlAccessScope::localhostOnly;
};

}  // namespace lumetra
