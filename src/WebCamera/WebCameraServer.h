#pragma once

#include "Pairing/PairedDevicesStore.h"
#include "Pairing/PairingExchange.h"
#include "Pairing/PairingRenewal.h"
#include "Platform/Net/NetError.h"
#include "Platform/Runtime/Clocks.h"
#include "WebCamera/WebCameraDeadlineScheduler.h"
#include "WebCamera/WebRequestHead.h"
#include "WebCamera/WebTokenRateLimiter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

class EventLog;
class IOQueue;
class SignalingRelay;
class TCPListener;
class TCPServerConnection;
class WebJoinSecret;

// The HTTPS server through which browsers become cameras and the companion app pairs and renews:
// the camera page, "/health", "/token", "/pair", "/renew", and the "/rtc" signalling handed to
// a relay towards the front. One answer per connection, then it closes. Every piece of server
// and connection state lives on its own IOQueue "lumetra.webcamera.http"; the public calls hop
// there and are thread safe.
class WebCameraServer : public std::enable_shared_from_this<WebCameraServer> {
public:
    struct Limits {
        int maxRelays = 32;
        int maxRelaysPerHost = 4;
        // A connection still in its TLS handshake holds a handshake slot only; it takes a
        // short-request slot once the handshake is done. At a handshake cap the oldest
        // handshake in its scope gives way to the new connection.
        int maxHandshakes = 128;
        int maxHandshakesPerHost = 16;
        double handshakeDeadline = 5.0;
        int maxShortRequests = 160;
        int maxShortRequestsPerHost = 24;
        int maxOverflowResponses = 32;
        double overflowDeadline = 2.0;
        double readDeadline = 10.0;
        double writeDeadline = 60.0;
        double relayConnectTimeout = 5.0;

        using Environment = std::function<std::optional<std::string>(const std::string&)>;
        // The relay cap per host moves off 4 only in a build without a production update
        // configuration, with "LUMETRA_DEV_PAIRING_DUMP" "1" and a
        // "LUMETRA_DEV_WEB_RELAYS_PER_HOST" from 1 to 64.
        static Limits fromEnvironment(const Environment& environment, bool isProductionBuild);
        // Records the developer seam when it moved the cap.
        static Limits forApp(const Environment& environment, bool isProductionBuild,
                             EventLog& eventLog);
    };

    using RequestLine = WebRequestHead::RequestLine;

    // Asynchronous collaborators: each calls its completion once, on any thread.
    using AdmitClient = std::function<void(std::optional<std::string> clientSecret,
                                           std::optional<std::string> joinSecret,
                                           std::function<void(WebClientAdmission)> completion)>;
    using PairExchange =
        std::function<void(std::string code, std::function<void(PairingExchange::Outcome)>)>;
    using Renewer = std::function<void(std::string bearer, bool rejoin,
                                       std::function<void(PairingRenewal::Result)>)>;

    struct Configuration {
        std::uint16_t port = 8443;
        std::optional<std::filesystem::path> resourceRoot;
        // The application's icon (a PNG), answered for "/favicon.ico"; a 404 without one.
        std::optional<std::filesystem::path> iconFile;
        // Absent: plain HTTP (tests of the plain paths only; the application always has one).
        std::optional<TLSServerIdentity> identity;
        std::string apiKey;
        std::string apiSecret;
        std::string room = "lumetra-room";
        std::function<std::string()> tokenWebSocketURLProvider;
        std::function<bool()> isReceiverActive = [] { return true; };
        std::shared_ptr<WebJoinSecret> joinSecret;
        PairExchange pairExchange;
        Renewer renewer;
        AdmitClient admitClient;
        std::string relayUpstreamHost = "127.0.0.1";
        // The front's port, read at each relay and for the plain signalling address; the
        // front's default port when empty.
        std::function<std::uint16_t()> relayUpstreamPort;
        Limits limits;
        WebCameraDeadlineScheduler deadlineScheduler;
        ListenScope scope = ListenScope::allInterfaces;
        WallClock clock = systemWallClock();
        // The local host name for the fallback signalling address.
        std::function<std::string()> localHostName;
        // EventLog::shared() when null.
        EventLog* eventLog = nullptr;
    };

    static std::shared_ptr<WebCameraServer> make(Configuration configuration);
    ~WebCameraServer();
    WebCameraServer(const WebCameraServer&) = delete;
    WebCameraServer& operator=(const WebCameraServer&) = delete;

    void start();
    void stop();
    bool isRunning() const;
    std::optional<std::uint16_t> listeningPort() const;
    std::optional<std::string> failureReason() const;
    std::string listenerState() const;
    bool isListenerReady() const;
    // Whether it serves TLS (fixed at construction).
    bool hasTLSIdentity() const { return config_.identity.has_value(); }
    // Every inbound connection, refused ones included.
    std::pair<std::uint64_t, std::optional<std::chrono::system_clock::time_point>> inbound() const;
    // Both set right after construction; called on the server queue.
    void setOnInbound(std::function<void(std::chrono::system_clock::time_point)> callback);
    void setOnListenerState(std::function<void(std::optional<std::string>)> callback);
    IOQueue& queue() { return *queue_; }

    struct Counts {
        int handshakes = 0;
        std::size_t handshakeHosts = 0;
        int shortRequests = 0;
        int relays = 0;
        int overflow = 0;
        std::size_t activeRelays = 0;
        std::size_t relayHosts = 0;
        std::size_t shortRequestHosts = 0;
    };
    Counts counts() const;

    // "LUMETRA_WEBCAM_PORT" as a decimal port (a leading "+" allowed), else 8443.
    static std::uint16_t resolvedDefaultPort(const std::optional<std::string>& value);
    // The first resource folder with a "webcam" folder.
    static std::optional<std::filesystem::path> defaultResourceRoot();
    // The application's icon ("AppIcon.png") of the first resource folder that has it.
    static std::optional<std::filesystem::path> defaultIconFile();
    static std::string bindFailureReason(std::uint16_t port, const NetError& error);
    static std::optional<RequestLine> requestLine(std::string_view head);
    static std::optional<std::string> headerValue(std::string_view head, std::string_view name);
    static bool isValidHostHeader(std::string_view host);
    static std::string mimeType(std::string_view extension);
    static bool isWebSocketUpgrade(std::string_view head);
    static std::string rewriteRelayHead(std::string_view head);
    static std::string forcingConnectionClose(std::string_view head);
    // Compact, sorted, "/" written "\/"; a "reason" beside the error when one is given.
    static std::string errorBody(std::string_view error, std::string_view reason = {});
    // The file under the root for a request path, or none (outside it, a folder, missing).
    static std::optional<std::filesystem::path> resolvedFileURL(
        const std::optional<std::filesystem::path>& root, std::string_view path);

private:
    struct Pending;
    explicit WebCameraServer(Configuration configuration);

    void startOnQueue();
    void tearDownOnQueue();
    void listenerStateChanged(int state, const NetError& error);
    void handle(std::shared_ptr<TCPServerConnection> connection);
    // Answers the fixed 503 and closes; a ready connection is answered without a new start.
    void refuseOverCap(std::shared_ptr<TCPServerConnection> connection, bool isReady = false);
    void handshakeDone(const std::shared_ptr<Pending>& pending);
    // Closes the oldest connection still in its handshake, of the host when one is given.
    void giveWayOldestHandshake(const std::string* host);
    void releaseHandshakeSlot(Pending& pending);
    void receiveMore(const std::shared_ptr<Pending>& pending);
    void armDeadline(const std::shared_ptr<Pending>& pending, const std::string& label,
                     double seconds);
    void cancelDeadline(Pending& pending);
    void route(const std::shared_ptr<Pending>& pending, const std::string& head);
    void handleToken(const std::shared_ptr<Pending>& pending, std::optional<std::string> host,
                     const RequestLine& line);
    void handlePair(const std::shared_ptr<Pending>& pending, std::optional<std::string> code);
    void handleRenew(const std::shared_ptr<Pending>& pending, std::string bearer, bool rejoin);
    bool chargeTokenBudget(const std::shared_ptr<Pending>& pending);
    std::string defaultWebSocketURL(const std::optional<std::string>& host) const;
    std::uint16_t upstreamPort() const;
    void beginRelay(const std::shared_ptr<Pending>& pending, const std::string& head,
                    bool closeAfterResponse);
    void respond(const std::shared_ptr<Pending>& pending, std::string_view status,
                 std::string_view contentType, std::string body);
    // The file's bytes typed by the extension; a 404 when there is none or it cannot be read.
    void respondWithFile(const std::shared_ptr<Pending>& pending,
                         const std::optional<std::filesystem::path>& file,
                         std::string_view extension);
    void respondJSONError(const std::shared_ptr<Pending>& pending, std::string_view status,
                          std::string_view error);
    // Back from asynchronous work: runs only for this generation on an open connection.
    void respondOnQueue(std::uint64_t generation, std::shared_ptr<Pending> pending,
                        std::function<void(WebCameraServer&)> action);
    void finish(Pending& pending);
    void releaseShortSlot(Pending& pending);
    void record(const std::string& text);
    template <typename Body>
    auto sync(Body body) const;

    Configuration config_;
    std::unique_ptr<IOQueue> queue_;
    EventLog* eventLog_;
    WebTokenRateLimiter tokenRateLimiter_;
    // Server-queue state.
    std::shared_ptr<TCPListener> listener_;
    std::map<const TCPServerConnection*, std::shared_ptr<SignalingRelay>> activeRelays_;
    std::map<std::string, int> relaysByHost_;
    std::map<std::string, int> shortRequestsByHost_;
    // Connections in their TLS handshake, oldest first.
    std::map<std::uint64_t, std::weak_ptr<Pending>> handshakes_;
    std::map<std::string, int> handshakesByHost_;
    std::uint64_t nextAcceptOrder_ = 0;
    // Admitted connections not yet finished, closed when the server goes.
    std::map<const Pending*, std::weak_ptr<Pending>> livePendings_;
    // Over-cap connections being answered, each by the step that ends its refusal.
    std::map<const void*, std::function<void()>> openRefusals_;
    int shortRequestCount_ = 0;
    int relayCount_ = 0;
    int overflowCount_ = 0;
    std::optional<std::uint16_t> boundPort_;
    std::uint64_t generation_ = 0;
    std::function<void(std::chrono::system_clock::time_point)> onInbound_;
    std::function<void(std::optional<std::string>)> onListenerState_;
    // Any thread, each under its lock.
    mutable std::mutex stateLock_;
    std::optional<std::string> failureReason_;
    std::string listenerState_ = "not started";
    std::uint64_t inboundCount_ = 0;
    std::optional<std::chrono::system_clock::time_point> lastInbound_;
};

}  // namespace lumetra
