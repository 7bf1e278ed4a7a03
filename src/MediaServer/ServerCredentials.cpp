/*
 * Converts the credentials to and from JSON, derives the Janus secrets from the API secret and
 * holds the process-wide pair, which ServerConfig::credentials loads through a
 * ServerCredentialsStore.
 */
#include "MediaServer/ServerCredentials.h"

#include "MediaServer/ServerCredentialsStore.h"
#include "Persistence/AppStorage.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Text/Base64.h"

#include <string_view>

namespace lumetra {

void to_json(nlohmann::json& json, const ServerCredentials& credentials) {
    json = nlohmann::json{{"apiKey", credentials.apiKey}, {"apiSecret", credentials.apiSecret}};
}

void from_json(const nlohmann::json& json, ServerCredentials& credentials) {
    // at throws on a missing key and get_to on a value that is not a string; a bad apiSecret
    // leaves apiKey already replaced.
    json.at("apiKey").get_to(credentials.apiKey);
    json.at("apiSecret").get_to(credentials.apiSecret);
}

namespace {
// HMAC-SHA256 with the API secret as key and the label as message: the same pair gives the same
// secret on each run, and changing a label changes its secret.
std::string derived(const ServerCredentials& credentials, std::string_view label) {
    const std::string_view key = credentials.apiSecret;
    const auto digest =
        hmacSHA256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                   std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
    return base64URLEncode(digest);
}
}  // namespace

JanusSecrets JanusSecrets::derive(const ServerCredentials& credentials) {
    return JanusSecrets{
        .apiSecret = derived(credentials, "lumetra janus api_secret"),
        .adminSecret = derived(credentials, "lumetra janus admin_secret"),
        .videoroomAdminKey = derived(credentials, "lumetra janus videoroom admin_key"),
        .roomSecret = derived(credentials, "lumetra janus room secret"),
    };
}

const ServerCredentials& ServerConfig::credentials() {
    // A later change of the stored pair is not seen until the process restarts.
    static const ServerCredentials value = [] {
        ServerCredentialsStore store(AppStorage::lumetraDirectory(),
                                     ServerCredentialsStore::processEnvironment(),
                                     PersistenceHealth::sharedPointer());
        // Only the pair: the supervisor's store renders the media server's configuration.
        return store.credentials();
    }();
    return value;
}

}  // namespace lumetra
