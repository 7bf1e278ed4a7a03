/*
 * Fetches a resource over HTTPS with one blocking libcurl transfer per call. get is download with
 * a sink that appends to a string. During the transfer curl calls write for each piece of the body
 * and, when a cancel flag is set up, progress. curl reports only that a callback stopped it, so
 * write leaves the reason in Transfer, and download combines that with curl's code to choose the
 * Failure.
 */
#include "Platform/Net/HTTPSClient.h"

#include "Platform/Net/CloseOnExecSocket.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace lumetra {

namespace {

// Lives on download's stack for one transfer and borrows the caller's sink.
struct Transfer {
    const std::function<bool(std::span<const std::uint8_t>)>* sink;
    std::uint64_t maxBytes;
    std::uint64_t received = 0;
    HTTPSClient::Failure stopped = HTTPSClient::Failure::none;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Counted before delivery, so the sink never gets a piece that passes the limit. With a limit
    // of 100 and 90 received, a piece of 20 is refused whole. Returning fewer bytes than were
    // offered makes curl stop with CURLE_WRITE_ERROR.
    transfer.received += bytes;
    if (transfer.received > transfer.maxBytes) {
        transfer.stopped = HTTPSClient::Failure::tooLarge;
        return 0;
    }
    if (!(*transfer.sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes))) {
        transfer.stopped = HTTPSClient::Failure::sinkFailed;
        return 0;
    }
    return bytes;
}

// curl also calls this while no data arrives, so a stalled transfer can be cancelled; a non-zero
// return aborts it.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

bool isHTTPS(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

HTTPSClient::Result HTTPSClient::get(const std::string& url, std::string& body) const {
    // Earlier contents go even if the request fails; after a failure, body may hold the part that
    // arrived.
    body.clear();
    return download(url, [&body](std::span<const std::uint8_t> bytes) {
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    });
}

HTTPSClient::Result HTTPSClient::download(
    const std::string& url, const std::function<bool(std::span<const std::uint8_t>)>& sink) const {
    if (!isHTTPS(url)) {
        return {Failure::notHTTPS, 0, "not an https address"};
    }
    static std::once_flag initialised;
    // Global setup must run once, even when several threads make their first request together.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return {Failure::transport, 0, "cannot make a transfer"};
    }
    Transfer transfer{&sink, maxBytes};
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, but one to another scheme ends the transfer.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to name the host that was asked for.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authorityFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorityFile.c_str());
    }
    // Keeps curl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    CloseOnExecSocket::applyTo(handle);
    // A status of 400 or above becomes an error, so the error page is not passed to the sink as
    // content.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(connectTimeoutSeconds * 1000));
    // Ends a transfer that stays below 1024 bytes a second for the stall time. No total time is
    // set, so a long download may run as long as it keeps moving.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeoutSeconds));
    // Refuses early when the server declares too large a length; write covers responses that
    // declare none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    if (cancel != nullptr) {
        // curl calls the progress function only when this is turned off.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancel);
    }
    const CURLcode code = curl_easy_perform(handle);
    Result result;
    // Read before the outcome is judged, so a failed request still reports its status; it is 0 if
    // no response came.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    if (code == CURLE_OK) {
        return result;
    }
    // curl's message for this transfer is preferred, with the general text for the code when there
    // is none.
    result.detail = error[0] != '\0' ? error : curl_easy_strerror(code);
    switch (code) {
        case CURLE_WRITE_ERROR:
            result.failure =
                transfer.stopped != Failure::none ? transfer.stopped : Failure::transport;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            result.failure = Failure::tooLarge;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first address was https, so only a redirect can lead elsewhere.
            result.failure = Failure::insecureRedirect;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            result.failure = Failure::untrustedCertificate;
            break;
        case CURLE_HTTP_RETURNED_ERROR:
            result.failure = Failure::httpStatus;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            result.failure = Failure::timedOut;
            break;
        default:
            // Includes failed lookups and connections, and a transfer ended by the cancel flag.
            result.failure = Failure::transport;
            break;
    }
    return result;
}

}  // namespace lumetra
