/*
 * Builds the access policy from two places: the scope from user defaults and the token from its
 * own file. load tries the token file, then the legacy defaults entry, then a fresh random token;
 * an empty token is left only when none could be made. The scope found by load is kept in a member
 * that renewToken reuses, so load has to run first for a renewed policy to carry the stored scope.
 */
#include "Control/ControlAccessStore.h"

#include "Persistence/PersistedPayloads.h"
#include "Platform/Text/Base64.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Files/UserDefaults.h"

#include <array>

namespace lumetra {

void to_json(nlohmann::json& json, const ControlAccessTokenPayload& payload) {
    json = nlohmann::json{{"schemaVersion", payload.schemaVersion}, {"token", payload.token}};
}

void from_json(const nlohmann::json& json, ControlAccessTokenPayload& payload) {
    // The failures name the key and the type, never the value: it is a secret.
    decodeMember(json, "schemaVersion", payload.schemaVersion);
    decodeMember(json, "token", payload.token);
}

// tokenFile_ is built from the members now_ and health_, since the parameters have been moved
// from; both must stay declared before it.
ControlAccessStore::ControlAccessStore(UserDefaults& defaults,
                                       const std::filesystem::path& dataFolder, RandomSource random,
                                       WallClock now, std::shared_ptr<PersistenceHealth> health)
    : defaults_(defaults),
      random_(std::move(random)),
      now_(std::move(now)),
      health_(std::move(health)),
      tokenFile_(PersistedPayloads::controlAccessToken(),
                 PersistedPayloads::controlAccessToken().fileStorage(dataFolder), now_, health_) {}

std::expected<std::string, SecureRandomError> ControlAccessStore::generateToken(
    const RandomSource& random) {
    // A multiple of three bytes needs no Base64 padding: 24 / 3 * 4 = 32 characters.
    std::array<std::uint8_t, tokenBytes> bytes{};
    if (auto filled = random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::string token = base64URLEncode(bytes);
    bytes.fill(0);
    return token;
}

ControlAccessPolicy ControlAccessStore::load() {
    scope_ = loadScope();
    return ControlAccessPolicy{scope_, loadToken()};
}

std::expected<ControlAccessPolicy, std::string> ControlAccessStore::renewToken() {
    auto token = generateToken(random_);
    if (!token) {
        Log::control.error("[Control] access token not renewed: {}", token.error().description());
        return std::unexpected("a new token could not be made: " + token.error().description());
    }
    // Unlike makeAndStoreToken, a failed save is an error here: the new token is handed out only
    // once it is stored, so it is also the one the next load finds.
    if (!tokenFile_.save(ControlAccessTokenPayload{1, *token})) {
        return std::unexpected(std::string("the new token could not be stored"));
    }
    return ControlAccessPolicy{scope_, std::move(*token)};
}

ControlAccessScope ControlAccessStore::loadScope() {
    const std::string key(scopeKey);
    // A missing key is the ordinary unset case and is not reported; only a key with an unusable
    // value reaches the log and the health record below.
    if (!defaults_.contains(key)) {
        return ControlAccessScope::localhostOnly;
    }
    const auto stored = defaults_.string(key);
    if (stored) {
        if (const auto scope = wireCase<ControlAccessScope>(*stored)) {
            return *scope;
        }
    }
    // Left as stored: the settings sheet writes it again when the scope is chosen.
    const std::string text = stored ? *stored : defaults_.json(key).value_or(nullptr).dump();
    // The fallback is the narrower scope, so a damaged setting does not open access to the
    // network.
    Log::storage.error("[Persistence] {}: unrecognised scope '{}'; using localhostOnly", key, text);
    health_->record(PersistenceHealth::Issue{
        key, PersistenceHealth::Issue::Kind::corrupt,
        "unrecognised access scope '" + text + "'; localhost-only used", std::nullopt, now_()});
    return ControlAccessScope::localhostOnly;
}

// An empty legacy string counts as none; otherwise loadToken would adopt a token that matches no
// header instead of making one.
std::optional<std::string> ControlAccessStore::legacyToken() const {
    auto token = defaults_.string(std::string(legacyTokenKey));
    if (!token || token->empty()) {
        return std::nullopt;
    }
    return token;
}

std::string ControlAccessStore::loadToken() {
    auto result = tokenFile_.load();
    // A file that loads but holds an empty token is treated like a missing one and goes on to the
    // fallbacks.
    const bool stored = result.value() && !result.value()->token.empty();
    if (stored) {
        // The file wins; a copy left in the defaults file is a secret in a readable file.
        defaults_.remove(std::string(legacyTokenKey));
        return std::move(result.value()->token);
    }
    if (auto legacy = legacyToken()) {
        // The old entry is removed only after the save succeeded. After a failed save it stays,
        // this session still uses the token, and the next load tries the move again.
        if (tokenFile_.save(ControlAccessTokenPayload{1, *legacy})) {
            defaults_.remove(std::string(legacyTokenKey));
            Log::control.notice("[Control] access token moved to its own file");
        }
        return std::move(*legacy);
    }
    // With an empty token, isAuthorized refuses every request in the lan scope and still admits
    // those in the localhost-only scope.
    return makeAndStoreToken().value_or(std::string());
}

std::optional<std::string> ControlAccessStore::makeAndStoreToken() {
    auto token = generateToken(random_);
    if (!token) {
        Log::control.error(
            "[Control] access token could not be made ({}); requests that need it are refused "
            "until the next launch or a renewal",
            token.error().description());
        return std::nullopt;
    }
    // A failed save is logged and recorded by the file; the token still serves this session.
    tokenFile_.save(ControlAccessTokenPayload{1, *token});
    return std::move(*token);
}

}  // namespace lumetra
