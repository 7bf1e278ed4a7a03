/*
 * Makes one blocking libcurl request per call, with a new handle each time. The public calls all
 * end in perform, where a null body means GET and a non-null one a JSON POST. The answer gathers
 * in a Response on the stack through the collect callback, and failures come back as nothing,
 * without a reason.
 */
#include "Platform/Net/LoopbackHTTPClient.h"

#include "Platform/Net/CloseOnExecSocket.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace lumetra {

namespace {
struct Collected {
    std::string* body;
    std::size_t cap;
};

// With a cap of 16384, 16000 bytes held and 1000 arriving, 384 are appended and 1000 returned. A
// smaller return value would make libcurl end the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* into = static_cast<Collected*>(user);
    const std::size_t bytes = size * count;
    const std::size_t room = into->cap > into->body->size() ? into->cap - into->body->size() : 0;
    into->body->append(data, std::min(room, bytes));
    // Past the cap the rest is skipped, not an error: the status and the head are enough.
    return bytes;
}
}  // namespace

std::optional<LoopbackHTTPClient::Response> LoopbackHTTPClient::get(const std::string& url) const {
    return perform(url, nullptr);
}

std::optional<LoopbackHTTPClient::Response> LoopbackHTTPClient::post(
    const std::string& url, const std::string& jsonBody) const {
    return perform(url, &jsonBody);
}

std::optional<LoopbackHTTPClient::Response> LoopbackHTTPClient::post(
    const std::string& url, const std::string& jsonBody,
    const std::vector<std::string>& headers) const {
    return perform(url, &jsonBody, headers);
}

std::optional<LoopbackHTTPClient::Response> LoopbackHTTPClient::perform(
    const std::string& url, const std::string* body,
    const std::vector<std::string>& extraHeaders) const {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    // The colon belongs to the prefix, so an address without an explicit port gives nothing.
    if (url.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!handle)
        return std::nullopt;
    Response response;
    Collected collected{&response.body, maxBytes};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    CloseOnExecSocket::applyTo(h);
    // The limit covers the whole transfer, not the connect alone: 0.5 becomes 500 ms. libcurl
    // takes 0 as no limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    const auto addHeader = [&headers](const std::string& line) {
        // The append returns the head of the list, which reset takes back into ownership.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    if (!origin.empty())
        addHeader("Origin: " + origin);
    if (body) {
        addHeader("Content-Type: application/json");
        for (const auto& line : extraHeaders)
            addHeader(line);
        // libcurl keeps this pointer without copying, so the body must outlive the transfer. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (curl_easy_perform(h) != CURLE_OK)
        return std::nullopt;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status == 0)
        return std::nullopt;
    return response;
}

}  // namespace lumetra
