#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace lumetra {

// Blocking HTTPS GETs through libcurl: https only, redirects too; the peer's certificate and
// host name verified; a cap on the bytes taken; time-outs. Never on the main thread.
class HTTPSClient {
public:
    enum class Failure {
        none,
        // The address is not an https address.
        notHTTPS,
        // The server's certificate is not trusted or does not name the host.
        untrustedCertificate,
        // A redirect to an address that is not https.
        insecureRedirect,
        // More bytes than the cap.
        tooLarge,
        // The server answered with a status of 400 or more.
        httpStatus,
        timedOut,
        // The sink refused the bytes.
        sinkFailed,
        // Any other failure of the connection.
        transport,
    };

    struct Result {
        Failure failure = Failure::none;
        long status = 0;
        // libcurl's words for a failure.
        std::string detail;
        bool ok() const { return failure == Failure::none; }
    };

    // A file of certificate authorities to trust instead of the system's; empty: the system's.
    std::string authorityFile;
    std::uint64_t maxBytes = 1 << 20;
    double connectTimeoutSeconds = 10;
    // A transfer slower than 1 KiB/s for this long is given up.
    double stallTimeoutSeconds = 30;
    // Set from any thread to end a transfer under way ("cancelled", as transport).
    const std::atomic<bool>* cancel = nullptr;

    // The body into text.
    Result get(const std::string& url, std::string& body) const;
    // Hands the body to sink as it arrives; sink answers false to stop the transfer.
    Result download(const std::string& url,
                    const std::function<bool(std::span<const std::uint8_t>)>& sink) const;
};

}  // namespace lumetra
