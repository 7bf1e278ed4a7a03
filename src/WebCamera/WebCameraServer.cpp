/*
 * Runs a small web server on one IOQueue that serves page files, hands out room tokens, answers
 * pairing and renewal requests and passes signaling connections to a relay. An accepted connection
 * gets a Pending record, moves from a handshake slot to a short-request slot, has its head read
 * and routed, and ends in an answer or a relay. Public calls enter the queue through sync or read
 * a few fields under stateLock_. Asynchronous results come back through respondOnQueue, which
 * drops those of an earlier generation. Whatever slots a record still holds are given back by
 * finish.
 */
#include "WebCamera/WebCameraServer.h"

#include "Control/Transports/ListenerFailure.h"
#include "Diagnostics/EventLog.h"
#include "Pairing/NetworkInfo.h"
#include "Pairing/PairingRequestParser.h"
#include "Pairing/RoomAccessToken.h"
#include "Pairing/WebJoinSecret.h"
#include "Platform/Crypto/SelfSignedCertificate.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPListener.h"
#include "Platform/Net/TCPServerConnection.h"
#include "Platform/Runtime/Log.h"
#include "Resources/AppResources.h"
#include "RoomFront/SignalingFront.h"
#include "WebCamera/SignalingRelay.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <future>
#include <sstream>

namespace lumetra {

namespace {

namespace fs = std::filesystem;
using WebRequestHead::lower;
using WebRequestHead::trim;

// Serves both as the size of one read and as the bound on a head that has not ended yet.
constexpr std::size_t readMaximum = 8192;
constexpr std::string_view terminator = "\r\n\r\n";
constexpr std::string_view plainText = "text/plain; charset=utf-8";
constexpr std::string_view jsonType = "application/json; charset=utf-8";
constexpr double closeLinger = 2.0;

// Built once and shared by all refusals, so refusing a client costs no formatting when the server
// is already at its cap.
const std::vector<std::uint8_t>& overflowResponse() {
    static const std::string text =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    static const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return bytes;
}

// One connection of the host fewer; a host with none leaves the map.
void releaseHostCount(std::map<std::string, int>& counts, const std::string& host) {
    const auto found = counts.find(host);
    if (found == counts.end()) {
        return;
    }
    // The last connection removes the entry instead of leaving a 0, so 3 becomes 2 but 1
    // disappears. The maps then hold just the hosts with something open, which is what counts()
    // reports as their size.
    if (found->second < 2) {
        counts.erase(found);
    } else {
        --found->second;
    }
}

std::string statusLine(std::string_view status) {
    return "HTTP/1.1 " + std::string(status);
}

}  // namespace

// One admitted connection; touched on the server queue only.
struct WebCameraServer::Pending {
    std::vector<std::uint8_t> buffer;
    std::function<void()> cancelDeadline;
    // Raised by every cancelDeadline. A deadline handler that was already queued when it was
    // cancelled sees a different number and does nothing.
    std::uint64_t deadlineEpoch = 0;
    // Lets respond see that the "write" deadline is already running and leave it alone.
    std::optional<std::string> deadlineLabel;
    // Set once and not cleared. Callbacks that arrive later check it first, because connection may
    // be empty by then.
    bool finished = false;
    // Named in the log when a late completion is dropped.
    std::string route = "unrouted";
    std::shared_ptr<TCPServerConnection> connection;
    std::string host;
    // In handshakes_ under acceptOrder until the handshake is done.
    bool handshaking = false;
    // Grows with each accepted connection and is the key in handshakes_, so the walk from the
    // front of that map meets the oldest handshake first.
    std::uint64_t acceptOrder = 0;
    // True while this record is counted in shortRequestCount_ and shortRequestsByHost_; it keeps
    // the slot from being given back twice.
    bool holdsShortSlot = false;
    // Tells finish that relayCount_ and relaysByHost_ include this record.
    bool isRelay = false;
    // Filled with the same bytes as buffer; beginRelay takes what the client sent after its head
    // from here.
    std::vector<std::uint8_t> rawBuffer;
};

// --- Limits and pure helpers ---

WebCameraServer::Limits WebCameraServer::Limits::fromEnvironment(const Environment& environment,
                                                                 bool isProductionBuild) {
    Limits limits;
    // The override needs both a non-production build and the value "1" exactly; otherwise the
    // second variable is not even read.
    if (isProductionBuild || environment("LUMETRA_DEV_PAIRING_DUMP") != "1") {
        return limits;
    }
    const auto raw = environment("LUMETRA_DEV_WEB_RELAYS_PER_HOST");
    if (!raw) {
        return limits;
    }
    const std::string text = trim(*raw);
    int value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number from 1 to 64: "12" is taken, while "12x" stops before the
    // end, "0" and "65" are out of range, and all three leave the default standing.
    if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
        value >= 1 && value <= 64) {
        limits.maxRelaysPerHost = value;
    }
    return limits;
}

WebCameraServer::Limits WebCameraServer::Limits::forApp(const Environment& environment,
                                                        bool isProductionBuild,
                                                        EventLog& eventLog) {
    auto limits = fromEnvironment(environment, isProductionBuild);
    // Leaves a trace in the event log when the cap differs from 4; an override of 8 is recorded,
    // an override of 4 is not.
    if (limits.maxRelaysPerHost != 4) {
        eventLog.record("web",
                        "dev seam: relays per host = " + std::to_string(limits.maxRelaysPerHost));
    }
    return limits;
}

// Falls back to 8443 for a missing, empty, malformed or too large value: "9000" gives 9000,
// "70000" and "90a" give 8443. "0" is accepted as it stands.
std::uint16_t WebCameraServer::resolvedDefaultPort(const std::optional<std::string>& value) {
    if (!value || value->empty()) {
        return 8443;
    }
    std::string_view text(*value);
    // std::from_chars takes no plus sign, so one is removed here: "+9000" gives 9000. A lone "+"
    // becomes empty and "++9000" still fails to parse, so both give 8443.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    unsigned port = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
        port > 65535) {
        return 8443;
    }
    return std::uint16_t(port);
}

// The first bundle that has a "webcam" folder wins. The error_code form of is_directory makes a
// folder that cannot be examined count as absent instead of throwing.
std::optional<fs::path> WebCameraServer::defaultResourceRoot() {
    for (const auto& bundle : AppResources::defaultBundles()) {
        const auto folder = bundle.location / "webcam";
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            return folder;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> WebCameraServer::defaultIconFile() {
    return AppResources::locate(AppResources::defaultBundles(), "AppIcon", "png");
}

// Builds the text shown as the failure reason. A port already in use gets advice with the command
// that finds its holder; other errors carry their own description.
std::string WebCameraServer::bindFailureReason(std::uint16_t port, const NetError& error) {
    const std::string number = std::to_string(port);
    if (error.posixCode == EADDRINUSE) {
        return "Port " + number +
               " is used by another program \u2014 quit it (ss -ltnp 'sport = :" + number +
               "'), then Retry";
    }
    return "could not listen on port " + number + ": " + error.description;
}

std::optional<WebCameraServer::RequestLine> WebCameraServer::requestLine(std::string_view head) {
    return WebRequestHead::requestLine(head);
}

std::optional<std::string> WebCameraServer::headerValue(std::string_view head,
                                                        std::string_view name) {
    return WebRequestHead::headerValue(head, name);
}

bool WebCameraServer::isValidHostHeader(std::string_view host) {
    return WebRequestHead::isValidHostHeader(host);
}

// Expects the extension without its dot and ignores case, so "HTML" matches "html". Answers carry
// nosniff, so a new kind of page file needs an entry here or browsers will treat it as plain
// bytes.
std::string WebCameraServer::mimeType(std::string_view extension) {
    static const std::map<std::string, std::string> types{
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"webmanifest", "application/manifest+json; charset=utf-8"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
    };
    const auto found = types.find(lower(extension));
    return found == types.end() ? "application/octet-stream" : found->second;
}

bool WebCameraServer::isWebSocketUpgrade(std::string_view head) {
    return WebRequestHead::isWebSocketUpgrade(head);
}

std::string WebCameraServer::rewriteRelayHead(std::string_view head) {
    return WebRequestHead::rewriteRelayHead(head);
}

std::string WebCameraServer::forcingConnectionClose(std::string_view head) {
    return WebRequestHead::forcingConnectionClose(head);
}

// Leaves "reason" out when it is empty, so clients see either one key or two.
std::string WebCameraServer::errorBody(std::string_view error, std::string_view reason) {
    nlohmann::json body{{"error", error}};
    if (!reason.empty()) {
        body["reason"] = reason;
    }
    std::string text = body.dump();
    std::string escaped;
    // Writes each "/" as "\/", which JSON readers decode to the same character. In dumped JSON a
    // slash can occur only inside a string, so replacing it blindly keeps the text valid.
    for (const char c : text) {
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    return escaped;
}

// Maps a request path to a file under the root, or to nothing. The path is checked twice: by its
// text, before the disk is touched, and again with symbolic links resolved.
std::optional<fs::path> WebCameraServer::resolvedFileURL(const std::optional<fs::path>& root,
                                                         std::string_view path) {
    if (!root) {
        return std::nullopt;
    }
    std::string remainder(path.empty() || path == "/" ? "/index.html" : path);
    // Joining an absolute path with "/" would discard the root, so leading slashes go:
    // "//js/app.js" becomes "js/app.js". A path of slashes alone, such as "//", ends up empty and
    // is refused below.
    remainder.erase(0, remainder.find_first_not_of('/'));
    // A NUL would end the name early at the system call, so the file opened would differ from the
    // one checked.
    if (remainder.empty() || remainder.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const fs::path standardRoot = root->lexically_normal();
    // Folds ".." away before the comparison: "js/../app.css" becomes "app.css" and stays inside,
    // while "../secret" climbs out of the root and is refused.
    const fs::path candidate = (standardRoot / remainder).lexically_normal();
    const auto inside = [](const fs::path& folder, const fs::path& file) {
        std::string prefix = folder.string();
        // A root written with a trailing slash keeps it through lexically_normal, and adding
        // another below would then match nothing.
        while (prefix.size() > 1 && prefix.back() == '/') {
            prefix.pop_back();
        }
        const std::string text = file.string();
        // The slash after the prefix matters: with the folder "/srv/webcam", a file under
        // "/srv/webcam-old" shares the letters but not the folder.
        return text == prefix || text.starts_with(prefix + "/");
    };
    if (!inside(standardRoot, candidate)) {
        return std::nullopt;
    }
    // Links resolved, the file must still lie in the folder.
    std::error_code error;
    const auto realRoot = fs::canonical(standardRoot, error);
    if (error) {
        return std::nullopt;
    }
    // canonical fails for a path that does not exist, so a missing file ends here as no file,
    // which route answers with 404.
    const auto realFile = fs::canonical(candidate, error);
    // Directories and devices are refused too, since respondWithFile reads the file to its end.
    if (error || !inside(realRoot, realFile) || !fs::is_regular_file(realFile, error)) {
        return std::nullopt;
    }
    return realFile;
}

// --- Construction and control ---

std::shared_ptr<WebCameraServer> WebCameraServer::make(Configuration configuration) {
    // The server must be owned by a shared_ptr: its handlers come from weak_from_this, which would
    // otherwise be empty and make every callback do nothing.
    return std::shared_ptr<WebCameraServer>(new WebCameraServer(std::move(configuration)));
}

// Fills in what the configuration left out: the shared event log, the queue's own timers and the
// system's host name. Nothing listens until start.
WebCameraServer::WebCameraServer(Configuration configuration)
    : config_(std::move(configuration)),
      queue_(std::make_unique<IOQueue>("lumetra.webcamera.http")),
      eventLog_(config_.eventLog ? config_.eventLog : &EventLog::shared()),
      tokenRateLimiter_(config_.clock) {
    if (!config_.deadlineScheduler) {
        config_.deadlineScheduler = WebCameraDeadlines::live();
    }
    if (!config_.localHostName) {
        config_.localHostName = [] {
            // The buffer is zeroed and its last byte is not offered to gethostname, so a name cut
            // to fit still ends in a NUL.
            char name[256] = {};
            ::gethostname(name, sizeof name - 1);
            return std::string(name);
        };
    }
}

// Runs the body on the server queue and waits for its result; an exception thrown by the body
// reaches the caller through the future. On the queue itself the body runs directly, because
// waiting there for a task of the same queue would never end.
template <typename Body>
auto WebCameraServer::sync(Body body) const {
    if (queue_->isCurrentThread()) {
        return body();
    }
    using Result = decltype(body());
    std::packaged_task<Result()> task(std::move(body));
    auto future = task.get_future();
    queue_->async([&task] { task(); });
    return future.get();
}

WebCameraServer::~WebCameraServer() {
    // The queue's loop ends only once nothing is open on it: listener, relays, connections.
    // Every connection is let go here, on the loop: one released after the loop ended would
    // post its close to a loop that never runs it, and the two would hold each other.
    sync([this] {
        // Stops the listener first, so no new connection joins the sets emptied below.
        tearDownOnQueue();
        // Moved out before the walk because finish erases from livePendings_, which would
        // invalidate the iterator of this loop.
        auto live = std::move(livePendings_);
        for (auto& [key, weak] : live) {
            if (auto pending = weak.lock()) {
                finish(*pending);
            }
        }
        auto refusals = std::move(openRefusals_);
        for (auto& [key, done] : refusals) {
            // Closes the refused connection and cancels its deadline. The part of done that
            // updates the server is skipped, since a weak pointer no longer locks during
            // destruction.
            done();
        }
    });
}

// Returns once the attempt has been made, not once the port is open; readiness and later failures
// arrive through the listener's state handler.
void WebCameraServer::start() {
    sync([this] { startOnQueue(); });
}

// Closes the listener and the relays. Short requests already accepted stay open until they are
// answered or reach their deadline, but results they were still waiting for are dropped by
// generation.
void WebCameraServer::stop() {
    sync([this] { tearDownOnQueue(); });
}

// True as soon as a listener exists, so also before it is ready; isListenerReady tells the two
// apart.
bool WebCameraServer::isRunning() const {
    return sync([this] { return listener_ != nullptr; });
}

// Empty until the listener reports ready and again after stop. It holds the port the listener
// gives, which may differ from the configured one.
std::optional<std::uint16_t> WebCameraServer::listeningPort() const {
    return sync([this] { return boundPort_; });
}

// This and the next readers take stateLock_ instead of going through the queue, so they answer
// without waiting for work queued there.
bool WebCameraServer::isListenerReady() const {
    std::lock_guard guard(stateLock_);
    return listenerState_ == "ready";
}

// Outlives stop, and is cleared by the next start that gets as far as making a listener.
std::optional<std::string> WebCameraServer::failureReason() const {
    std::lock_guard guard(stateLock_);
    return failureReason_;
}

std::string WebCameraServer::listenerState() const {
    std::lock_guard guard(stateLock_);
    return listenerState_;
}

// Count and time are read under one lock, so the time belongs to the last connection counted.
std::pair<std::uint64_t, std::optional<std::chrono::system_clock::time_point>>
WebCameraServer::inbound() const {
    std::lock_guard guard(stateLock_);
    return {inboundCount_, lastInbound_};
}

// Set on the queue, where it is also called, so replacing the callback cannot overlap a call to
// it. A callback that blocks holds up the whole server.
void WebCameraServer::setOnInbound(
    std::function<void(std::chrono::system_clock::time_point)> callback) {
    sync([this, &callback] { onInbound_ = std::move(callback); });
}

// The callback gets no value when the listener becomes ready and a reason when starting or
// listening fails.
void WebCameraServer::setOnListenerState(std::function<void(std::optional<std::string>)> callback) {
    sync([this, &callback] { onListenerState_ = std::move(callback); });
}

// Taken in one task on the queue, so the figures belong to the same moment. The totals count
// connections, while the by-host sizes count distinct hosts.
WebCameraServer::Counts WebCameraServer::counts() const {
    return sync([this] {
        return Counts{int(handshakes_.size()), handshakesByHost_.size(),
                      shortRequestCount_,      relayCount_,
                      overflowCount_,          activeRelays_.size(),
                      relaysByHost_.size(),    shortRequestsByHost_.size()};
    });
}

void WebCameraServer::record(const std::string& text) {
    eventLog_->record("web", text);
}

void WebCameraServer::startOnQueue() {
    // A second start is a no-op. A listener that failed after it was made also stays here, so
    // trying again takes a stop first.
    if (listener_) {
        return;
    }
    // Releases the lock before the callback runs; a callback that reads failureReason() would
    // otherwise wait for a lock its own thread holds.
    const auto fail = [this](std::string reason) {
        {
            std::lock_guard guard(stateLock_);
            failureReason_ = reason;
        }
        if (onListenerState_) {
            onListenerState_(reason);
        }
    };
    if (!config_.resourceRoot) {
        Log::media.error(
            "[WebCamera] WebCameraServer could not locate bundled webcam resources; not starting");
        fail("bundled webcam resources not found");
        return;
    }
    if (config_.identity) {
        // The pair is checked before the port is opened, so a key and certificate that do not load
        // are reported as a failure and clients do not meet a server without TLS.
        if (!SelfSignedCertificate::checkServerPair(config_.identity->certificatePEM,
                                                    config_.identity->keyPEM)) {
            Log::media.error(
                "[WebCamera] WebCameraServer could not load the TLS identity; refusing to fall "
                "back to plain HTTP");
            fail("TLS identity could not be attached to the listener");
            return;
        }
    }
    auto made = TCPListener::make(*queue_, config_.scope, config_.port, 1.0, config_.identity);
    if (!made) {
        const auto description = ListenerFailure::describe(made.error());
        Log::media.error("[WebCamera] WebCameraServer could not start on port {}: {}", config_.port,
                         made.error().description);
        {
            std::lock_guard guard(stateLock_);
            listenerState_ = "failed (" + description + ")";
        }
        record("web camera listener could not start: " + description);
        fail(bindFailureReason(config_.port, made.error()));
        return;
    }
    listener_ = std::move(*made);
    std::weak_ptr<WebCameraServer> weak = weak_from_this();
    // The listener keeps its handlers: they name it by address only, or it would own itself.
    const void* const listener = listener_.get();
    listener_->setConnectionHandler([weak](std::shared_ptr<TCPServerConnection> connection) {
        if (auto self = weak.lock()) {
            self->handle(std::move(connection));
        }
    });
    listener_->setStateHandler([weak, listener](TCPListener::State state, const NetError& error) {
        auto self = weak.lock();
        // After a stop and a new start, an event from the earlier listener carries another address
        // and is ignored, so it cannot overwrite the new listener's state.
        if (self && self->listener_.get() == listener) {
            self->listenerStateChanged(int(state), error);
        }
    });
    {
        std::lock_guard guard(stateLock_);
        failureReason_.reset();
    }
    // Comes last: the handlers are in place and the old failure is cleared before the first state
    // can arrive.
    listener_->start();
}

void WebCameraServer::listenerStateChanged(int state, const NetError& error) {
    if (TCPListener::State(state) == TCPListener::State::ready) {
        // Stored before the callback is told, so a callback that asks listeningPort() gets the
        // port.
        boundPort_ = listener_->port();
        {
            std::lock_guard guard(stateLock_);
            listenerState_ = "ready";
        }
        if (onListenerState_) {
            onListenerState_(std::nullopt);
        }
        return;
    }
    // States other than ready and failed change nothing here.
    if (TCPListener::State(state) != TCPListener::State::failed) {
        return;
    }
    const auto description = ListenerFailure::describe(error);
    Log::media.error("[WebCamera] WebCameraServer failed: {}", error.description);
    // Two texts are kept: listenerState_ gets the short technical description, failureReason_ the
    // sentence meant for the user.
    const auto reason = bindFailureReason(config_.port, error);
    {
        std::lock_guard guard(stateLock_);
        listenerState_ = "failed (" + description + ")";
        failureReason_ = reason;
    }
    record("web camera listener failed: " + description);
    if (onListenerState_) {
        onListenerState_(reason);
    }
}

void WebCameraServer::tearDownOnQueue() {
    // Marks answers still being worked out as outdated: a request that began under generation 3
    // finds 4 in respondOnQueue and is closed without its answer.
    ++generation_;
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    // The end handler of a relay erases its entry from activeRelays_, so the loop walks a separate
    // map.
    auto relays = std::move(activeRelays_);
    activeRelays_.clear();
    for (auto& [key, relay] : relays) {
        relay->stop("server stopped");
    }
    boundPort_.reset();
    std::lock_guard guard(stateLock_);
    listenerState_ = "not started";
}

// --- Connections ---

void WebCameraServer::handle(std::shared_ptr<TCPServerConnection> connection) {
    const auto now = config_.clock();
    {
        // Counted before any limit is applied, so connections that are refused later are included.
        std::lock_guard guard(stateLock_);
        ++inboundCount_;
        lastInbound_ = now;
    }
    if (onInbound_) {
        onInbound_(now);
    }
    std::string host = connection->remoteEndpoint().host;
    // Drops the IPv6 zone, so "fe80::1%eth0" counts as "fe80::1"; an address without "%" is kept
    // whole. The per-host limits and the token budget both use this key.
    host = host.substr(0, host.find('%'));
    if (host.empty()) {
        host = "unknown";
    }
    // Room for the new connection: an idle handshake never keeps a client out.
    if (const auto count = handshakesByHost_.find(host);
        count != handshakesByHost_.end() && count->second >= config_.limits.maxHandshakesPerHost) {
        // A host at its own cap loses its own oldest handshake, so one busy host does not push out
        // others by this rule.
        giveWayOldestHandshake(&host);
    }
    // Checked second, because the step above may already have freed a place in the total.
    if (int(handshakes_.size()) >= config_.limits.maxHandshakes) {
        giveWayOldestHandshake(nullptr);
    }
    auto pending = std::make_shared<Pending>();
    pending->connection = connection;
    pending->host = host;
    pending->handshaking = true;
    pending->acceptOrder = ++nextAcceptOrder_;
    handshakes_[pending->acceptOrder] = pending;
    ++handshakesByHost_[host];
    // This map and handshakes_ hold weak references. The record itself is kept alive by the
    // connection's handler, its deadline and the callbacks under way.
    livePendings_[pending.get()] = pending;
    // Armed before the connection starts, so a client that connects and then stays silent is
    // closed too.
    armDeadline(pending, "handshake", config_.limits.handshakeDeadline);
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    // The connection's handlers hold the record; finish drops the handler.
    connection->setStateHandler([weakServer, pending](ClientConnection::State state,
                                                      const std::string& error) {
        auto self = weakServer.lock();
        if (!self || pending->finished) {
            return;
        }
        switch (state) {
            case ClientConnection::State::failed:
                Log::media.error(
                    "[WebCamera] WebCameraServer connection failed before HTTP became ready: {}",
                    error);
                self->finish(*pending);
                break;
            case ClientConnection::State::ready:
                self->handshakeDone(pending);
                break;
            case ClientConnection::State::cancelled:
                self->finish(*pending);
                break;
            default:
                break;
        }
    });
    connection->start();
}

void WebCameraServer::handshakeDone(const std::shared_ptr<Pending>& pending) {
    // The handshake is over whichever way the check below goes, so its place is freed first.
    releaseHandshakeSlot(*pending);
    const auto hostCount = shortRequestsByHost_.find(pending->host);
    if (shortRequestCount_ >= config_.limits.maxShortRequests ||
        (hostCount != shortRequestsByHost_.end() &&
         hostCount->second >= config_.limits.maxShortRequestsPerHost)) {
        Log::media.error(
            "[WebCamera] WebCameraServer at short-request cap ({}); refusing new connection",
            shortRequestCount_);
        // The record is retired by hand here because finish would cancel the connection, which
        // still has to carry the 503. Taking the connection out leaves the record with nothing to
        // close.
        auto connection = std::move(pending->connection);
        pending->finished = true;
        livePendings_.erase(pending.get());
        cancelDeadline(*pending);
        connection->setStateHandler({});
        refuseOverCap(std::move(connection), true);
        return;
    }
    pending->holdsShortSlot = true;
    ++shortRequestCount_;
    ++shortRequestsByHost_[pending->host];
    // Covers the whole head: receiveMore does not arm it again, so a client sending a byte at a
    // time gains no extra time.
    armDeadline(pending, "read", config_.limits.readDeadline);
    receiveMore(pending);
}

// Closes the oldest handshake of one host, or of any host when host is null. Does nothing if none
// matches.
void WebCameraServer::giveWayOldestHandshake(const std::string* host) {
    for (auto entry = handshakes_.begin(); entry != handshakes_.end();) {
        const auto pending = entry->second.lock();
        if (!pending) {
            // The record is already gone, so the stale entry is dropped and the walk goes on.
            entry = handshakes_.erase(entry);
            continue;
        }
        if (host != nullptr && pending->host != *host) {
            ++entry;
            continue;
        }
        Log::media.notice(
            "[WebCamera] WebCameraServer handshake slots full; closing the oldest "
            "handshake, from {}",
            pending->host);
        // finish erases this entry from handshakes_, so the iterator must not be used afterwards.
        finish(*pending);
        return;
    }
}

// May be called again without harm: the flag makes sure the total and the host count drop once for
// each handshake, whether it completes, fails or gives way.
void WebCameraServer::releaseHandshakeSlot(Pending& pending) {
    if (!pending.handshaking) {
        return;
    }
    pending.handshaking = false;
    handshakes_.erase(pending.acceptOrder);
    releaseHostCount(handshakesByHost_, pending.host);
}

void WebCameraServer::refuseOverCap(std::shared_ptr<TCPServerConnection> connection, bool isReady) {
    // Refusals are limited as well. Past this number the connection is closed without an answer,
    // so refusing clients cannot itself use up the server.
    if (overflowCount_ >= config_.limits.maxOverflowResponses) {
        connection->cancel();
        return;
    }
    ++overflowCount_;
    struct Refusal {
        bool done = false;
        std::function<void()> cancelDeadline;
        // Held until the refusal ends: whoever still holds the refusal then holds no connection.
        std::shared_ptr<TCPServerConnection> connection;
    };
    auto refusal = std::make_shared<Refusal>();
    refusal->connection = connection;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    std::weak_ptr<TCPServerConnection> weakConnection = connection;
    // The one way a refusal ends, reached from the deadline, the completed send, a closed
    // connection or the destructor. The done flag lets the first of them act and makes the others
    // no-ops.
    auto done = [weakServer, refusal] {
        if (refusal->done) {
            return;
        }
        refusal->done = true;
        if (refusal->cancelDeadline) {
            refusal->cancelDeadline();
        }
        // Moving the connection out and dropping its handler breaks the ring of connection,
        // handler, refusal and connection, which would otherwise keep all of them alive.
        if (const auto connection = std::move(refusal->connection)) {
            connection->setStateHandler({});
            connection->cancel();
        }
        if (auto self = weakServer.lock()) {
            self->overflowCount_ = std::max(0, self->overflowCount_ - 1);
            self->openRefusals_.erase(refusal.get());
        }
    };
    // Kept so that the destructor can end refusals that are still open; done removes the entry
    // again.
    openRefusals_[refusal.get()] = done;
    // Bounds a client that never sends the first bytes the answer waits for.
    refusal->cancelDeadline = config_.deadlineScheduler("overflow", config_.limits.overflowDeadline,
                                                        *queue_, [done] { done(); });
    // The answer follows the first bytes of the request, so that it is not reset away.
    auto answer = [done, refusal, weakConnection] {
        auto connection = weakConnection.lock();
        if (!connection) {
            return;
        }
        connection->receive(1, readMaximum, [done, refusal, weakConnection](auto, bool, auto) {
            auto connection = weakConnection.lock();
            if (refusal->done || !connection) {
                return;
            }
            // Ends the refusal whether or not the send succeeded.
            connection->send(overflowResponse(), [done](auto) { done(); });
        });
    };
    connection->setStateHandler([done, answer](ClientConnection::State state, const std::string&) {
        if (state == ClientConnection::State::ready) {
            answer();
        } else if (state == ClientConnection::State::failed ||
                   state == ClientConnection::State::cancelled) {
            done();
        }
    });
    // A connection that has finished its handshake has its ready state behind it, so the answer is
    // started directly instead of from the handler.
    if (isReady) {
        answer();
    } else {
        connection->start();
    }
}

void WebCameraServer::receiveMore(const std::shared_ptr<Pending>& pending) {
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    // One read is outstanding at a time: the handler either ends the reading or calls receiveMore
    // for the next piece.
    pending->connection->receive(
        1, readMaximum,
        [weakServer, pending](std::vector<std::uint8_t> data, bool isComplete,
                              std::optional<std::string> error) {
            auto self = weakServer.lock();
            if (!self || pending->finished) {
                return;
            }
            if (error) {
                self->finish(*pending);
                return;
            }
            // Nothing arrived: at the end of the stream the record is closed, otherwise reading
            // goes on.
            if (data.empty()) {
                if (isComplete) {
                    self->finish(*pending);
                } else {
                    self->receiveMore(pending);
                }
                return;
            }
            pending->rawBuffer.insert(pending->rawBuffer.end(), data.begin(), data.end());
            pending->buffer.insert(pending->buffer.end(), data.begin(), data.end());
            // Made anew after each insert, because growing the vector may move its bytes.
            const std::string_view buffered(reinterpret_cast<const char*>(pending->buffer.data()),
                                            pending->buffer.size());
            // Searches everything received so far, since the blank line may be split over two
            // reads, "\r\n" ending one and "\r\n" starting the next.
            const auto end = buffered.find(terminator);
            if (end != std::string_view::npos) {
                // The head is copied with its terminator, so its length is also the offset at
                // which later bytes begin in rawBuffer.
                self->route(pending, std::string(buffered.substr(0, end + terminator.size())));
                return;
            }
            // Reached only when no head end was found: 8192 bytes without one read on, 8193 are
            // refused. As the check follows the insert, a last read can take the buffer to 16384
            // bytes first.
            if (pending->buffer.size() > readMaximum) {
                self->respond(pending, "400 Bad Request", plainText, "request too large");
                return;
            }
            // The client closed its side before the head was complete, so there is no request to
            // answer.
            if (isComplete) {
                self->finish(*pending);
            } else {
                self->receiveMore(pending);
            }
        });
}

void WebCameraServer::armDeadline(const std::shared_ptr<Pending>& pending, const std::string& label,
                                  double seconds) {
    // A record has one deadline at a time; arming "write" ends "read".
    cancelDeadline(*pending);
    pending->deadlineLabel = label;
    // Read after the cancel above has raised it. If "read" was armed at epoch 1, arming "write"
    // moves the record to 2, and a late "read" handler still holding 1 returns.
    const auto epoch = pending->deadlineEpoch;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    pending->cancelDeadline =
        config_.deadlineScheduler(label, seconds, *queue_, [weakServer, pending, epoch, label] {
            auto self = weakServer.lock();
            if (!self || pending->finished || pending->deadlineEpoch != epoch) {
                return;
            }
            Log::media.error("[WebCamera] WebCameraServer {} deadline hit; closing connection",
                             label);
            self->finish(*pending);
        });
}

void WebCameraServer::cancelDeadline(Pending& pending) {
    // Taken out of the record before it is called, so a nested call would find nothing left to
    // cancel.
    if (auto cancel = std::move(pending.cancelDeadline)) {
        cancel();
    }
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. This also
    // lets go of what the scheduler's cancel held.
    pending.cancelDeadline = {};
    pending.deadlineLabel.reset();
    ++pending.deadlineEpoch;
}

// Closes the connection and returns every slot the record holds; a second call does nothing. The
// caller must hold a shared_ptr to the record, because dropping the handler and the deadline may
// release the other holds on it.
void WebCameraServer::finish(Pending& pending) {
    if (pending.finished) {
        return;
    }
    pending.finished = true;
    livePendings_.erase(&pending);
    cancelDeadline(pending);
    // Dropped before the cancel, so closing does not come back into the handler, and so the
    // handler no longer keeps the record alive.
    pending.connection->setStateHandler({});
    pending.connection->cancel();
    // Deadlines and answers still under way may hold the record longer than the server lives.
    pending.connection.reset();
    releaseHandshakeSlot(pending);
    releaseShortSlot(pending);
    if (pending.isRelay) {
        relayCount_ = std::max(0, relayCount_ - 1);
        releaseHostCount(relaysByHost_, pending.host);
    }
}

// Called when a request is answered, becomes a relay or is finished; the flag makes the first of
// these count and the rest do nothing.
void WebCameraServer::releaseShortSlot(Pending& pending) {
    if (!pending.holdsShortSlot) {
        return;
    }
    pending.holdsShortSlot = false;
    shortRequestCount_ = std::max(0, shortRequestCount_ - 1);
    releaseHostCount(shortRequestsByHost_, pending.host);
}

void WebCameraServer::respond(const std::shared_ptr<Pending>& pending, std::string_view status,
                              std::string_view contentType, std::string body) {
    if (pending->finished) {
        return;
    }
    // route has usually armed "write" already, and preparing and sending the answer then share
    // that one limit. An answer given earlier, such as the one for an oversized head, replaces the
    // "read" deadline here.
    if (pending->deadlineLabel != "write") {
        armDeadline(pending, "write", config_.limits.writeDeadline);
    }
    // Each connection carries one answer, hence "Connection: close". The policy keeps scripts and
    // styles to this server's own files, so a page that needs an inline script or another origin
    // needs a change here.
    std::string text = statusLine(status) + "\r\nContent-Type: " + std::string(contentType) +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nCache-Control: no-store\r\n"
                       "Content-Security-Policy: default-src 'self'; script-src 'self'; "
                       "style-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
                       "connect-src 'self' ws: wss:; worker-src 'self' blob:; object-src "
                       "'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'\r\n"
                       "Permissions-Policy: camera=(self), microphone=(), geolocation=()\r\n"
                       "Referrer-Policy: no-referrer\r\n"
                       "X-Content-Type-Options: nosniff\r\n"
                       "Connection: close\r\n\r\n" +
                       body;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    // Captured separately because finish empties pending->connection, while the send handler may
    // still have to cancel it.
    const auto connection = pending->connection;
    connection->send(std::vector<std::uint8_t>(text.begin(), text.end()),
                     [weakServer, pending, connection](std::optional<std::string> error) {
                         auto self = weakServer.lock();
                         if (!self || pending->finished) {
                             connection->cancel();
                             return;
                         }
                         // Closed after the peer's end so that its late bytes cannot reset the
                         // answer away; finish then only does the bookkeeping.
                         if (!error) {
                             connection->setStateHandler({});
                             connection->closeAfterSending(closeLinger);
                             pending->connection.reset();
                             pending->finished = true;
                             self->livePendings_.erase(pending.get());
                             self->cancelDeadline(*pending);
                             // The slot is freed as soon as the answer is sent, so clients slow to
                             // close do not use up the short-request limit while the connection
                             // lingers.
                             self->releaseShortSlot(*pending);
                             return;
                         }
                         self->finish(*pending);
                     });
}

void WebCameraServer::respondJSONError(const std::shared_ptr<Pending>& pending,
                                       std::string_view status, std::string_view error) {
    respond(pending, status, jsonType, errorBody(error));
}

void WebCameraServer::respondOnQueue(std::uint64_t generation, std::shared_ptr<Pending> pending,
                                     std::function<void(WebCameraServer&)> action) {
    // Brings a result from whatever thread produced it to the queue, where records and counts may
    // be touched. The action runs only if the server is still alive, has not been stopped since
    // and the record is still open.
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    queue_->async([weakServer, generation, pending = std::move(pending),
                   action = std::move(action)] {
        auto self = weakServer.lock();
        if (!self) {
            return;
        }
        if (generation == self->generation_ && !pending->finished) {
            action(*self);
            return;
        }
        Log::webcam.notice("[WebCamera] WebCameraServer dropped late completion for {} from {}: {}",
                           pending->route, pending->host,
                           pending->finished ? "request already finished" : "server restarted");
        // After a stop this closes the waiting connection without an answer; for a record already
        // finished it does nothing.
        self->finish(*pending);
    });
}

// --- Routing ---

void WebCameraServer::route(const std::shared_ptr<Pending>& pending, const std::string& head) {
    // Runs from here through any asynchronous admission, pairing or renewal to the end of the
    // send, so a result that never comes still ends in a closed connection.
    armDeadline(pending, "write", config_.limits.writeDeadline);
    // Looked for before the method check, since whatever is not a GET is refused below.
    if (auto bearer = PairingRequestParser::renewalBearer(head)) {
        pending->route = "/renew";
        handleRenew(pending, std::move(*bearer), PairingRequestParser::isRejoinRenewal(head));
        return;
    }
    const auto line = requestLine(head);
    if (!line || line->method != "GET") {
        respond(pending, "400 Bad Request", plainText, "bad request");
        return;
    }
    // These two paths are relayed although they are ordinary requests without a WebSocket upgrade.
    // The flag also asks beginRelay to have the upstream close after its response.
    const bool relayValidate =
        line->path == "/rtc/rtc/validate" || line->path == "/rtc/rtc/v1/validate";
    // A path under "/rtc" that neither upgrades nor validates is not relayed; it goes on to the
    // file lookup.
    if ((line->path.starts_with("/rtc") && isWebSocketUpgrade(head)) || relayValidate) {
        pending->route = line->path;
        if (!config_.isReceiverActive()) {
            respondJSONError(pending, "503 Service Unavailable", "receiver_paused");
            return;
        }
        beginRelay(pending, head, relayValidate);
        return;
    }
    pending->route = line->path;
    if (line->path == "/health") {
        respond(pending, "200 OK", plainText, "ok");
    } else if (line->path == "/pair") {
        std::optional<std::string> code;
        // The first "code" decides, even when it is empty: "?code=&code=7" yields no code, and
        // handlePair answers 400.
        for (const auto& [name, value] : line->queryItems) {
            if (name == "code") {
                if (value && !value->empty()) {
                    code = value;
                }
                break;
            }
        }
        handlePair(pending, std::move(code));
    } else if (line->path == "/token") {
        handleToken(pending, headerValue(head, "host"), *line);
    } else if (line->path == "/favicon.ico") {
        respondWithFile(pending, config_.iconFile, "png");
    } else if (const auto file = resolvedFileURL(config_.resourceRoot, line->path)) {
        std::string extension = file->extension().string();
        // extension() includes the dot, and mimeType expects "js" rather than ".js".
        if (!extension.empty()) {
            extension.erase(0, 1);
        }
        respondWithFile(pending, file, extension);
    } else {
        respond(pending, "404 Not Found", plainText, "not found");
    }
}

void WebCameraServer::respondWithFile(const std::shared_ptr<Pending>& pending,
                                      const std::optional<fs::path>& file,
                                      std::string_view extension) {
    if (!file) {
        respond(pending, "404 Not Found", plainText, "not found");
        return;
    }
    {
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Tests the input stream, not the collected bytes: copying an empty file sets the failure
        // bit on the output side only, so such a file is still answered with 200 and no content.
        if (!in.is_open() || (!in.good() && !in.eof())) {
            respond(pending, "404 Not Found", plainText, "not found");
            return;
        }
        respond(pending, "200 OK", mimeType(extension), bytes.str());
    }
}

// --- Token, pairing, renewal ---

bool WebCameraServer::chargeTokenBudget(const std::shared_ptr<Pending>& pending) {
    // Spends one token of the host's budget. On false the 429 has already been sent, so the caller
    // must return without answering.
    if (tokenRateLimiter_.tryAcquire(pending->host, tokenRateLimiter_.clock())) {
        return true;
    }
    record("token refused: rate limited (429)");
    respondJSONError(pending, "429 Too Many Requests", "rate_limited");
    return false;
}

std::string WebCameraServer::defaultWebSocketURL(const std::optional<std::string>& host) const {
    const std::string local = NetworkInfo::bonjourHost(config_.localHostName());
    // Without an identity the page is pointed straight at the upstream port instead of at this
    // server's relay.
    if (!config_.identity) {
        return "ws://" + local + ":" + std::to_string(upstreamPort());
    }
    if (host && isValidHostHeader(*host)) {
        return "wss://" + *host + "/rtc";
    }
    // Prefers the port really bound and uses the configured one while none is known.
    return "wss://" + local + ":" + std::to_string(boundPort_.value_or(config_.port)) + "/rtc";
}

std::uint16_t WebCameraServer::upstreamPort() const {
    // Asked again for each use, so a changed upstream port applies to the next relay without a
    // restart.
    return config_.relayUpstreamPort ? config_.relayUpstreamPort() : SignalingFront::defaultPort;
}

// Decides in two steps: the join and client secrets are looked at here, then admitClient gives the
// verdict, and the token is signed back on the queue.
void WebCameraServer::handleToken(const std::shared_ptr<Pending>& pending,
                                  std::optional<std::string> host, const RequestLine& line) {
    if (!config_.isReceiverActive()) {
        record("token refused: receiver paused (503)");
        respondJSONError(pending, "503 Service Unavailable", "receiver_paused");
        return;
    }
    std::optional<std::string> join;
    std::optional<std::string> client;
    bool sawJoin = false;
    bool sawClient = false;
    // The first "j" and the first "c" count and repeats are ignored. An empty "j" is treated as
    // absent, which changes the error from invalid to required.
    for (const auto& [name, value] : line.queryItems) {
        if (name == "j" && !sawJoin) {
            sawJoin = true;
            if (value && !value->empty()) {
                join = value;
            }
        } else if (name == "c" && !sawClient) {
            sawClient = true;
            client = value;
        }
    }
    const bool joinMatched = config_.joinSecret && config_.joinSecret->matches(join);
    const std::string secretError = join ? "join_secret_invalid" : "join_secret_required";
    // A page that presents its client secret may be rejoining its own session: it is charged
    // once the admission says it is new.
    const bool presentsClient = client && !client->empty();
    // With a valid join secret and no client secret this is surely a new client, so the budget is
    // charged before any admission work.
    if (joinMatched && !presentsClient && !chargeTokenBudget(pending)) {
        return;
    }
    // Neither secret is usable, so the request is refused without asking admitClient. A client
    // secret alone goes on, because it may belong to a known client.
    if (!joinMatched && (!client || client->empty())) {
        record("token refused: " + secretError + " (403)");
        respondJSONError(pending, "403 Forbidden", secretError);
        return;
    }
    const std::string wsUrl = config_.tokenWebSocketURLProvider
                                  ? config_.tokenWebSocketURLProvider()
                                  : defaultWebSocketURL(host);
    if (!config_.admitClient) {
        record("token refused: " + secretError + " (403)");
        respondJSONError(pending, "403 Forbidden", secretError);
        return;
    }
    const auto generation = generation_;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    config_.admitClient(
        client, join,
        [weakServer, generation, pending, joinMatched, presentsClient, client, secretError,
         wsUrl](WebClientAdmission admission) {
            auto self = weakServer.lock();
            if (!self) {
                return;
            }
            self->respondOnQueue(generation, pending, [=](WebCameraServer& server) {
                switch (admission.kind) {
                    case WebClientAdmission::Kind::joinSecretRequired:
                        server.record("token refused: " + secretError + " (403)");
                        server.respondJSONError(pending, "403 Forbidden", secretError);
                        return;
                    case WebClientAdmission::Kind::revoked:
                        server.record("token refused: revoked (403)");
                        server.respondJSONError(pending, "403 Forbidden", "revoked");
                        return;
                    case WebClientAdmission::Kind::admitted:
                        break;
                }
                // Getting the same secret back means the client was recognised; a different one
                // means a new client was made. The client is dereferenced only when it presented a
                // secret.
                const bool rejoining = presentsClient && admission.clientSecret == *client;
                // Covers exactly the cases not charged earlier, so a new client pays once: with a
                // join secret alone it has paid above, with an outdated client secret it pays
                // here, and a recognised one does not pay.
                if ((!joinMatched || presentsClient) && !rejoining &&
                    !server.chargeTokenBudget(pending)) {
                    return;
                }
                server.record("token minted for " + admission.identity);
                const auto token = RoomAccessToken::sign(
                    ServerCredentials{server.config_.apiKey, server.config_.apiSecret},
                    {.identity = admission.identity,
                     .issuedAt = RoomAccessToken::issuedAtOf(server.config_.clock()),
                     .lifetime = RoomAccessToken::guestLifetime,
                     .grants = RoomAccessToken::guestGrants(server.config_.room)});
                nlohmann::json answer{{"clientSecret", admission.clientSecret},
                                      {"identity", admission.identity},
                                      {"room", server.config_.room},
                                      {"token", token},
                                      {"wsUrl", wsUrl}};
                std::string body;
                for (const char c : answer.dump()) {
                    body += c == '/' ? std::string("\\/") : std::string(1, c);
                }
                server.respond(pending, "200 OK", jsonType, std::move(body));
            });
        });
}

// Exchanges a one-time code for a pairing payload. It needs a TLS identity, so over plain HTTP
// even a good code gets 400.
void WebCameraServer::handlePair(const std::shared_ptr<Pending>& pending,
                                 std::optional<std::string> code) {
    if (!config_.identity || !config_.pairExchange || !code) {
        record("pair refused: bad request (400)");
        respondJSONError(pending, "400 Bad Request", "bad_request");
        return;
    }
    const auto generation = generation_;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    config_.pairExchange(*code, [weakServer, generation,
                                 pending](PairingExchange::Outcome outcome) {
        auto self = weakServer.lock();
        if (!self) {
            return;
        }
        self->respondOnQueue(generation, pending, [=](WebCameraServer& server) {
            switch (outcome.kind) {
                case PairingExchange::Outcome::Kind::paired:
                    // The payload is dereferenced for this outcome only; the two refusals carry
                    // their own status, 404 for an unknown or expired code and 410 for a used one.
                    server.record("pair ok for " + outcome.payload->identity);
                    server.respond(pending, "200 OK", jsonType, outcome.payload->encoded());
                    return;
                case PairingExchange::Outcome::Kind::invalid:
                    server.record("pair refused: invalid or expired (404)");
                    server.respondJSONError(pending, "404 Not Found", "invalid_or_expired_code");
                    return;
                case PairingExchange::Outcome::Kind::alreadyUsed:
                    server.record("pair refused: already used (410)");
                    server.respondJSONError(pending, "410 Gone", "code_already_used");
                    return;
            }
        });
    });
}

// Early refusals and the renewer's result go through the same answer callback, so both take the
// path over respondOnQueue and are recorded alike.
void WebCameraServer::handleRenew(const std::shared_ptr<Pending>& pending, std::string bearer,
                                  bool rejoin) {
    const auto generation = generation_;
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    auto answer = [weakServer, generation, pending](PairingRenewal::Result renewed) {
        auto self = weakServer.lock();
        if (!self) {
            return;
        }
        self->respondOnQueue(generation, pending, [=](WebCameraServer& server) {
            if (renewed) {
                Log::pairing.notice("[Pairing] Pairing token renewed for {}", renewed->identity);
                server.record("renew ok for " + renewed->identity);
                server.respond(pending, "200 OK", jsonType,
                               PairingExchange::RenewalPayload{*renewed}.encoded());
                return;
            }
            Log::pairing.notice("[Pairing] Pairing token renewal refused: {}", renewed.error());
            server.record("renew refused (401)");
            // Each refusal is a 401 with "unauthorized", and the particular cause is passed on as
            // the reason.
            server.respond(pending, "401 Unauthorized", jsonType,
                           errorBody("unauthorized", renewed.error()));
        });
    };
    // Tested before the bearer is moved away below. When several conditions hold, the reason names
    // the missing identity first, then the empty bearer.
    if (!config_.identity || !config_.renewer || bearer.empty()) {
        answer(std::unexpected(!config_.identity ? "plain HTTP never renews"
                               : bearer.empty()  ? "no token"
                                                 : "no renewer"));
        return;
    }
    config_.renewer(std::move(bearer), rejoin, std::move(answer));
}

// --- Relay hand-off ---

void WebCameraServer::beginRelay(const std::shared_ptr<Pending>& pending, const std::string& head,
                                 bool closeAfterResponse) {
    // Both caps are tested while the record still has its short slot and "write" deadline, so the
    // refusal can go out as an ordinary answer.
    if (relayCount_ >= config_.limits.maxRelays) {
        Log::media.error("[WebCamera] WebCameraServer at relay cap ({}); refusing /rtc session",
                         relayCount_);
        respondJSONError(pending, "503 Service Unavailable", "relay_capacity");
        return;
    }
    const auto hostRelays = relaysByHost_.find(pending->host);
    if (hostRelays != relaysByHost_.end() &&
        hostRelays->second >= config_.limits.maxRelaysPerHost) {
        record("relay refused: per-host cap (503)");
        respondJSONError(pending, "503 Service Unavailable", "relay_capacity");
        return;
    }
    // From here the connection counts as a relay, not a short request. A session may last long, so
    // the server's deadline is lifted and the relay gets its own connect timeout.
    cancelDeadline(*pending);
    releaseShortSlot(*pending);
    // Set together with the two counts, so finish takes back exactly what was added here.
    pending->isRelay = true;
    ++relayCount_;
    ++relaysByHost_[pending->host];
    std::string upstreamHead = rewriteRelayHead(head);
    // Asks for a single response: a later request on the same connection would otherwise travel
    // upstream without passing through route.
    if (closeAfterResponse) {
        upstreamHead = forcingConnectionClose(upstreamHead);
    }
    std::vector<std::uint8_t> replay(upstreamHead.begin(), upstreamHead.end());
    // Bytes read along with the head must follow it upstream or they would be lost. Of 700 bytes
    // with a 612-byte head, the last 88 are added. The offset uses the original head, since the
    // rewritten one may differ in length.
    if (pending->rawBuffer.size() > head.size()) {
        replay.insert(replay.end(), pending->rawBuffer.begin() + std::ptrdiff_t(head.size()),
                      pending->rawBuffer.end());
    }
    // The relay reads the browser's connection from now on: no handler of ours stays on it.
    pending->connection->setStateHandler({});
    std::weak_ptr<WebCameraServer> weakServer = weak_from_this();
    // Serves as a map key only and is not dereferenced, so it stays usable after finish has
    // emptied pending->connection.
    const TCPServerConnection* key = pending->connection.get();
    auto relay = SignalingRelay::make(pending->connection, config_.relayUpstreamHost,
                                      upstreamPort(), *queue_, config_.limits.relayConnectTimeout,
                                      config_.deadlineScheduler, [weakServer, pending, key] {
                                          if (auto self = weakServer.lock()) {
                                              // Lets go of the server's hold on the relay; finish
                                              // then closes the browser's connection and returns
                                              // the relay counts.
                                              self->activeRelays_.erase(key);
                                              self->finish(*pending);
                                          }
                                      });
    // Entered before the start, so a relay that ends at once finds its entry to erase, and stop
    // can reach it.
    activeRelays_[key] = relay;
    relay->start(std::move(replay));
}

}  // namespace lumetra
