#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Blocking HTTP to 127.0.0.1 only (no proxy, no redirects) through libcurl, for probes of local
// servers. Never on the main thread.
class LoopbackHTTPClient {
public:
    struct Response {
        long status = 0;
        // The first maxBytes of the body.
        std::string body;
    };

    double timeoutSeconds = 0.5;
    std::size_t maxBytes = 16 * 1024;
    // The Origin header of every request; none when empty.
    std::string origin;

    // Nothing when the address is not http://127.0.0.1, or no HTTP answer came in time.
    std::optional<Response> get(const std::string& url) const;
    std::optional<Response> post(const std::string& url, const std::string& jsonBody) const;
    // Extra header lines ("Name: value") besides the JSON content type.
    std::optional<Response> post(const std::string& url, const std::string& jsonBody,
                                 const std::vector<std::string>& headers) const;

private:
    std::optional<Response> perform(const std::string& url, const std::string* body,
                                    const std::vector<std::string>& headers = {}) const;
};

}  // namespace lumetra
