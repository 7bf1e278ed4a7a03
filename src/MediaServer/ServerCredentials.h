#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lumetra {

// The per-install API key and signing secret of the local media server.
struct ServerCredentials {
    std::string apiKey;
    std::string apiSecret;

    bool operator==(const ServerCredentials&) const = default;
};

void to_json(nlohmann::json& json, const ServerCredentials& credentials);
void from_json(const nlohmann::json& json, ServerCredentials& credentials);

// The secrets Janus is configured with, each derived from the API secret so that nothing but
// the credentials file needs storing. They live only in the generated folder.
struct JanusSecrets {
    std::string apiSecret;
    std::string adminSecret;
    std::string videoroomAdminKey;
    std::string roomSecret;

    static JanusSecrets derive(const ServerCredentials& credentials);
    bool operator==(const JanusSecrets&) const = default;
};

// The origin the front and the supervision's probe present to Janus, the only one its APIs
// accept: no browser sends it, so no web page the operator visits reads their answers.
inline constexpr std::string_view janusClientOrigin = "lumetra-local";

// The process-wide credentials with which room tokens are signed, prepared once on first use
// from the application data folder. Any thread.
struct ServerConfig {
    static const ServerCredentials& credentials();
};

}  // namespace lumetra
