/*
 * Judges whether whatever answers on the loopback ports is a Janus that accepts the given
 * credentials, paces restarts and redials, and turns a dead server's last output into a message
 * for the user. A probe asks the info endpoint first and the admin endpoint second, and stops at
 * the first answer that does not fit. An exit cause searches its output lines for a port conflict
 * and falls back to the exit status. The restart budget and the backoff are plain state without a
 * lock, while the output tail guards its lines with a mutex.
 */
#include "MediaServer/ServerSupervision.h"

#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Text/UTF8.h"
#include "Platform/Text/UUID.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lumetra {

namespace {

std::optional<ServerProbeResponse> converted(std::optional<LoopbackHTTPClient::Response> r) {
    if (!r)
        return std::nullopt;
    return ServerProbeResponse{r->status, std::move(r->body)};
}

std::string trimmed(std::string_view text) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A port that is neither the admin nor the WebSocket one, the HTTP port included, gets no suffix.
std::string portSuffix(int port, std::uint16_t admin, std::uint16_t websocket) {
    if (port == admin)
        return " (admin API)";
    if (port == websocket)
        return " (WebSocket API)";
    return "";
}

// The lists are JSON objects keyed by module name. A list absent from the answer arrives as null
// and holds nothing.
bool listHolds(const nlohmann::json& object, const std::string& name) {
    return object.is_object() && object.contains(name);
}

}  // namespace

std::optional<ServerProbeResponse> LoopbackProbeTransport::get(const std::string& url,
                                                               double timeout) {
    LoopbackHTTPClient client;
    client.timeoutSeconds = timeout;
    client.origin = janusClientOrigin;
    return converted(client.get(url));
}

std::optional<ServerProbeResponse> LoopbackProbeTransport::post(const std::string& url,
                                                                const std::string& body,
                                                                double timeout) {
    LoopbackHTTPClient client;
    client.timeoutSeconds = timeout;
    client.origin = janusClientOrigin;
    return converted(client.post(url, body));
}

// Without a transport, a loopback one on the stack serves this call. The two requests are given
// the timeout separately, so with 0.5 s each a slow server can hold the caller for about a second.
ServerProbeResult ServerHealthProbe::check(const ServerCredentials& credentials) const {
    LoopbackProbeTransport fallback;
    ServerProbeTransport& http = transport ? *transport : fallback;
    const std::string infoURL = "http://127.0.0.1:" + std::to_string(port) + "/janus/info";
    auto info = http.get(infoURL, timeout);
    if (!info)
        return ServerProbeResult::notJanus("no HTTP answer on port " + std::to_string(port));
    if (auto judged = classifyInfo(*info, port); judged.kind != ServerProbeResult::Kind::healthy) {
        return judged;
    }
    // The info answer only shows that some Janus is there. The admin secret derived from the
    // credentials is what tells this install's server from another.
    const nlohmann::json request{{"janus", "get_status"},
                                 {"transaction", UUID::random().lowercaseString()},
                                 {"admin_secret", JanusSecrets::derive(credentials).adminSecret}};
    auto admin = http.post("http://127.0.0.1:" + std::to_string(adminPort) + "/admin",
                           request.dump(), timeout);
    if (!admin)
        return ServerProbeResult::notJanus("janus did not answer the admin check");
    return classifyAdminCheck(*admin);
}

ServerProbeResult ServerHealthProbe::classifyInfo(const ServerProbeResponse& response,
                                                  std::uint16_t port) {
    const std::string notJanus =
        "HTTP " + std::to_string(response.status) + " from /janus/info is not janus";
    if (response.status != 200)
        return ServerProbeResult::notJanus(notJanus);
    // With exceptions switched off, a malformed body parses to a discarded value, which is not an
    // object and so is judged like any other foreign answer.
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    if (!json.is_object() || json.value("janus", nlohmann::json()) != "server_info") {
        return ServerProbeResult::notJanus(notJanus);
    }
    const auto plugins = json.value("plugins", nlohmann::json());
    const auto transports = json.value("transports", nlohmann::json());
    // The first module missing in this order decides the detail, for example "janus on port 7883
    // lacks janus.transport.http".
    for (const auto& [list, module] : {std::pair{&plugins, "janus.plugin.videoroom"},
                                       std::pair{&transports, "janus.transport.http"},
                                       std::pair{&transports, "janus.transport.websockets"}}) {
        if (!listHolds(*list, module)) {
            return ServerProbeResult::notJanus("janus on port " + std::to_string(port) + " lacks " +
                                               module);
        }
    }
    return ServerProbeResult::healthy();
}

ServerProbeResult ServerHealthProbe::classifyAdminCheck(const ServerProbeResponse& response) {
    const std::string other = "HTTP " + std::to_string(response.status) + " from the admin check";
    if (response.status != 200)
        return ServerProbeResult::notJanus(other);
    // Janus answers 200 with an error object, so the body decides.
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    if (!json.is_object())
        return ServerProbeResult::notJanus(other);
    const auto kind = json.value("janus", nlohmann::json());
    if (kind == "success")
        return ServerProbeResult::healthy();
    // This 403 is the code inside Janus's error object, not the HTTP status, which is 200 by now.
    // Any other error code counts as notJanus.
    if (kind == "error" && json.contains("error") && json["error"].is_object() &&
        json["error"].value("code", nlohmann::json()) == 403) {
        return ServerProbeResult::keyRejected();
    }
    return ServerProbeResult::notJanus(other);
}

// A healthy result has no reason. For notJanus the text names only the port; the result's detail
// is left out.
std::optional<std::string> ServerHealthProbe::failureReason(const ServerProbeResult& result,
                                                            std::uint16_t port) {
    const std::string p = std::to_string(port);
    switch (result.kind) {
        case ServerProbeResult::Kind::healthy:
            return std::nullopt;
        case ServerProbeResult::Kind::keyRejected:
            return "Another Janus server on port " + p +
                   " rejects this install's key \u2014 quit it (ss -ltnp 'sport = :" + p +
                   "'), then Retry";
        case ServerProbeResult::Kind::notJanus:
            break;
    }
    return portInUseText(port);
}

std::string portInUseText(int port, std::uint16_t admin, std::uint16_t websocket) {
    const std::string p = std::to_string(port);
    return "Port " + p + portSuffix(port, admin, websocket) +
           " is used by another program \u2014 quit it (ss -ltnp 'sport = :" + p + "'), then Retry";
}

// Counts one exit and picks the wait before the next launch. With the default values, exits in
// quick succession give 0.5, 1, 2, 4 and 8 s, and the sixth gives up. The stable run is judged
// before counting, so a crash after 60 s or more is attempt 1 again and waits 0.5 s. Clearing
// launchedAt keeps an exit without a new noteLaunch from passing as a stable run.
RestartBudget::Decision RestartBudget::noteExit() {
    if (launchedAt && clock() - *launchedAt >= stableRunThreshold)
        attempts = 0;
    launchedAt.reset();
    ++attempts;
    if (attempts > maxRestarts)
        return Decision{true, 0};
    return Decision{false, std::min(baseDelay * std::pow(2.0, attempts - 1), maxDelay)};
}

// A session of at least stableSession seconds clears the failures and allows an immediate redial.
// A shorter one, or one that never connected, counts as a failure.
double ReconnectBackoff::recordSessionEnded() {
    if (connectedAt && clock() - *connectedAt >= stableSession) {
        failures = 0;
        connectedAt.reset();
        return 0;
    }
    connectedAt.reset();
    return nextDialDelay();
}

// Each call counts a failure, so call it once per failed dial. The defaults give 0.5, 1, 2, 4, 8
// and then 8 s every time; unlike the restart budget it never gives up.
double ReconnectBackoff::nextDialDelay() {
    ++failures;
    return std::min(baseDelay * std::pow(2.0, failures - 1), maxDelay);
}

// Goes from the newest line to the oldest, so the latest conflict wins, and compares in lower
// case.
std::optional<int> ServerExitCause::portConflict(std::uint16_t http, std::uint16_t admin,
                                                 std::uint16_t websocket) const {
    for (auto line = outputTail.rbegin(); line != outputTail.rend(); ++line) {
        const std::string lower = lowered(*line);
        if (lower.find("address already in use") != std::string::npos) {
            // When a line names several of the ports, the first in this order is returned.
            for (const int port : {int(http), int(admin), int(websocket)}) {
                if (lower.find(":" + std::to_string(port)) != std::string::npos)
                    return port;
            }
        }
        // Janus's own lines for a port it could not bind.
        constexpr std::string_view couldNot = "couldn't start ";
        // The port is read from the line itself: "Couldn't start admin webserver on port 7884"
        // gives 7884, whether or not it is one of the three arguments.
        if (const auto at = lower.find(couldNot); at != std::string::npos) {
            const auto on = lower.find("webserver on port ", at);
            if (on != std::string::npos) {
                const auto digits = on + std::string_view("webserver on port ").size();
                std::size_t end = digits;
                while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end]))) {
                    ++end;
                }
                // At most five digits are accepted, so std::stoi gets neither an empty string nor
                // a number too large for int.
                if (end > digits && end - digits <= 5)
                    return std::stoi(lower.substr(digits, end - digits));
            }
        }
        // This line is matched without a port number, so the caller's WebSocket port is the
        // answer.
        if (lower.find("error creating vhost for websockets server") != std::string::npos) {
            return websocket;
        }
    }
    return std::nullopt;
}

// A recognised port conflict replaces the exit status altogether. Otherwise the newest non-empty
// line follows the status, as in "exited with status 1: some error".
std::string ServerExitCause::summary(std::uint16_t http, std::uint16_t admin,
                                     std::uint16_t websocket) const {
    if (auto port = portConflict(http, admin, websocket))
        return portInUseText(*port, admin, websocket);
    std::string text =
        (signaled ? "killed by signal " : "exited with status ") + std::to_string(status);
    for (auto line = outputTail.rbegin(); line != outputTail.rend(); ++line) {
        if (line->empty())
            continue;
        // 160 characters, not bytes.
        std::size_t characters = 0;
        std::size_t cut = line->size();
        for (std::size_t i = 0; i < line->size(); ++i) {
            // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The
            // cut lands on the first byte of character 161: after 160 two-byte characters that is
            // byte 320. A line of exactly 160 characters stays whole and gets no ellipsis.
            if ((static_cast<unsigned char>((*line)[i]) & 0xC0) != 0x80) {
                if (characters == 160) {
                    cut = i;
                    break;
                }
                ++characters;
            }
        }
        text += ": " + line->substr(0, cut) + (cut < line->size() ? "\u2026" : "");
        break;
    }
    return text;
}

// Chunks may end in the middle of a line, so the unfinished rest waits in partial_ until a later
// chunk brings its newline.
void ServerOutputTail::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    const std::string text = lossyUTF8(bytes);
    std::lock_guard lock(lock_);
    partial_ += text;
    std::size_t start = 0;
    for (std::size_t newline = partial_.find('\n'); newline != std::string::npos;
         newline = partial_.find('\n', start)) {
        // Trimming also removes the carriage return of a CRLF ending, and blank lines are dropped.
        auto line = trimmed(std::string_view(partial_).substr(start, newline - start));
        if (!line.empty())
            lines_.push_back(std::move(line));
        start = newline + 1;
    }
    // With no newline in the buffer start is still 0 and nothing is erased.
    partial_.erase(0, start);
    // Output that never ends a line keeps its newest bytes, cut at a character boundary.
    if (partial_.size() > partialCap) {
        std::size_t from = partial_.size() - partialCap;
        while (from < partial_.size() &&
               (static_cast<unsigned char>(partial_[from]) & 0xC0) == 0x80) {
            ++from;
        }
        partial_.erase(0, from);
    }
    if (lines_.size() > capacity_) {
        // Done once per chunk and still under the lock, so readers never see more than capacity_
        // finished lines.
        lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(capacity_));
    }
}

// Includes the unfinished last line, so a server that dies without a final newline still shows it.
// The result can therefore hold capacity_ + 1 lines.
std::vector<std::string> ServerOutputTail::snapshot() const {
    std::lock_guard lock(lock_);
    auto result = lines_;
    if (auto rest = trimmed(partial_); !rest.empty())
        result.push_back(std::move(rest));
    return result;
}

// Finished lines only, without the pending rest that snapshot adds.
std::vector<std::string> ServerOutputTail::lines() const {
    std::lock_guard lock(lock_);
    return lines_;
}

}  // namespace lumetra
