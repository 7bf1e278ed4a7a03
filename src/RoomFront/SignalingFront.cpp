/*
 * Serves the room's signalling on loopback: a small HTTP server that answers health, token and
 * Twirp calls and upgrades /rtc to a WebSocket session. Bytes go from readMore through received to
 * takeRequest and route, or after the upgrade to takeFrames, message and handle. A session's codec
 * turns its frames into FrontRequests and room events into its own wire form. Connections,
 * sessions and the room are used on one IOQueue, so they need no locks; other threads get there
 * through async or ask. Delayed work and media answers hold a weak pointer and an id and look both
 * up again.
 */
#include "RoomFront/SignalingFront.h"

#include "Control/ControlRateLimiter.h"
#include "Control/Transports/HTTPFraming.h"
#include "Control/Transports/HTTPRequest.h"
#include "Control/Transports/PeerLogText.h"
#include "Control/Transports/ReceiveBuffer.h"
#include "Diagnostics/EventLog.h"
#include "MediaServer/ServerSupervision.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Crypto/ConstantTimeEquals.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPListener.h"
#include "Platform/Net/TCPServerConnection.h"
#include "Platform/Net/UDPReceiveSocket.h"
#include "Platform/Net/WSFrameParser.h"
#include "Platform/Net/WSFrameWriter.h"
#include "Platform/Net/WSHandshake.h"
#include "Platform/Runtime/Log.h"
#include "RoomFront/FrontMediaLink.h"
#include "RoomFront/FrontProtocolSDK.h"
#include "RoomFront/FrontProtocolV1.h"
#include "RoomFront/FrontRoom.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <future>
#include <limits>
#include <map>

namespace lumetra {

namespace {
constexpr double tokenLeeway = 10;
// The most one receive hands over. A longer request or frame is put together in the connection's
// buffer over several reads.
constexpr std::size_t readSize = 65536;
// Sends whose outcome the socket's own end reports.
void ignoreSent(std::optional<std::string>) {}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// extraHeaders is spliced in before Content-Type, so each header in it must end with its own CRLF.
// Content-Length counts bytes, and Connection: close matches respond, which ends the socket after
// one answer.
std::string httpResponse(int status, std::string_view contentType, std::string_view body,
                         std::string_view extraHeaders = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n" +
           std::string(extraHeaders) + "Content-Type: " + std::string(contentType) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// Decodes one query name or value: "a%20b+c" becomes "a b c". An escape that is cut short or has a
// non-hex digit stays as it is, so "%4" and "%zz" come out unchanged. A "%2B" gives a plus sign
// that is not turned into a space, because a decoded byte skips the last line of the loop.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

struct Target {
    std::string path;
    std::map<std::string, std::string> query;
};

// Splits a request target into its path, which is not percent-decoded, and its decoded query. For
// "/rtc?a=1&b&a=2" the path is "/rtc", a is "1" and b is empty.
Target splitTarget(std::string_view target) {
    Target out;
    const auto mark = target.find('?');
    out.path = std::string(target.substr(0, mark));
    if (mark == std::string_view::npos)
        return out;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        // Split at the first "=" and decode afterwards, so an encoded "=" or "&" inside a value
        // does not cut it. Without a "=" the whole pair is the name.
        const auto eq = pair.find('=');
        const auto name = percentDecoded(pair.substr(0, eq));
        // The first of a repeated name counts.
        if (!out.query.contains(name))
            out.query[name] =
                eq == std::string_view::npos ? "" : percentDecoded(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

// Looks for one name in the comma-separated header. Spaces and tabs around an item are dropped and
// the comparison is exact, upper and lower case included. No header means nothing is offered.
bool offersSubprotocol(const HTTPRequest& request, std::string_view wanted) {
    const auto* header = request.header("sec-websocket-protocol");
    if (header == nullptr)
        return false;
    std::string_view list = *header;
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The payload length a frame header declares, once enough of it is there.
std::optional<std::uint64_t> declaredLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    // The top bit of the second byte is the mask flag, not part of the length. Values up to 125
    // are the length itself, 126 says that two length bytes follow and 127 that eight do, both
    // big-endian.
    const std::uint8_t field = bytes[1] & 0x7F;
    if (field < 126)
        return field;
    if (field == 126) {
        if (bytes.size() < 4)
            return std::nullopt;
        // For the bytes 81 FE 01 00 the field is 126 and the length is 1 << 8 | 0, which is 256.
        return std::uint64_t(bytes[2]) << 8 | bytes[3];
    }
    // Two header bytes and eight length bytes are needed here; with fewer the caller waits for the
    // next read.
    if (bytes.size() < 10)
        return std::nullopt;
    std::uint64_t length = 0;
    for (int i = 2; i < 10; ++i)
        length = length << 8 | bytes[i];
    return length;
}

std::string tokenRefusal(JWTSigner::VerifyError error) {
    return std::string(JWTSigner::description(error));
}

// Whether an offer sends video: a video section that is not rejected (port 0) and not inactive
// or receive-only.
bool sendsVideo(const std::string& sdp) {
    // The pattern starts with the line break, so it matches at the start of a line and works for
    // LF and CRLF endings alike.
    std::size_t at = sdp.find("\nm=video ");
    while (at != std::string::npos) {
        const auto end = sdp.find("\nm=", at + 1);
        // A section runs to the next media line or to the end of the text, so a direction
        // attribute of a neighbouring audio section is not taken for the video's.
        const auto section =
            sdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool rejected = section.starts_with("\nm=video 0 ");
        const bool silent = section.find("\na=inactive") != std::string::npos ||
                            section.find("\na=recvonly") != std::string::npos;
        if (!rejected && !silent)
            return true;
        // The search goes on at the break before the next media line, not after it, since that
        // line may be another video section.
        at = end == std::string::npos ? end : sdp.find("\nm=video ", end);
    }
    return false;
}

}  // namespace

// All state of the front, held by shared_ptr so that tasks and callbacks can keep a weak pointer
// to it and do nothing once the front is gone. Apart from boundPort and the overflow flag, its
// changing members belong to ioQueue.
struct SignalingFront::Impl : std::enable_shared_from_this<SignalingFront::Impl> {
    // One accepted socket, from accept to forget. It begins as a plain HTTP connection; an upgrade
    // sets answered, upgraded and codec together, and joining or resuming sets sessionSid.
    struct Connection {
        std::uint64_t id = 0;
        std::shared_ptr<TCPServerConnection> raw;
        std::string host;
        // Set on the socket's strand when its send queue went over the bound, before the
        // failed read that follows reaches the front.
        std::shared_ptr<std::atomic<bool>> overflowed = std::make_shared<std::atomic<bool>>(false);
        ReceiveBuffer buffer;
        // Set by the one HTTP answer or by the upgrade. The request deadline acts only while this
        // is false.
        bool answered = false;
        bool upgraded = false;
        // Set by forget. Code that still holds the pointer checks it before sending, because the
        // connection is no longer in the map by then.
        bool closed = false;
        // Empty until a session takes the socket. It is cleared again before a session gives the
        // socket up, so the end of that socket cannot touch the session.
        std::string sessionSid;
        // Chosen at the upgrade.
        const FrontCodec* codec = nullptr;
        // When bytes last came in, of any kind, by config.now(). The ping timer measures silence
        // from here.
        double lastInbound = 0;
        std::function<void()> cancelDeadline;
        std::function<void()> cancelPing;
    };
    // One participant's signalling state. It outlives its socket: while connection is null the
    // session is on hold and can be resumed, and messages sent to it in that time are dropped, not
    // queued.
    struct Session {
        std::string sid;
        std::string identity;
        const FrontCodec* codec = nullptr;
        RoomAccessToken::Verified grants;
        std::shared_ptr<Connection> connection;
        // Shared by signalling messages and by data that comes through the feed, so both draw on
        // one allowance.
        std::unique_ptr<ControlRateLimiter> limiter;
        // Minus infinity makes the first refusal due at once, whatever the clock starts from.
        double lastRateError = -std::numeric_limits<double>::infinity();
        std::function<void()> cancelHold;
        // The last metadata announcement, and the one that waits for the interval to pass.
        double lastMetadataSent = -std::numeric_limits<double>::infinity();
        std::function<void()> cancelMetadata;
        // The phone SDK's publisher connection, one feed at the media server whose SID its
        // camera's publication takes: published at the first offer, up once its media flows;
        // an offer made while one is answered waits for it.
        std::string feed;
        // Set when the first offer is handed to the link, before its answer, and it decides
        // between publish and republish. feedUp follows later, when media flows.
        bool feedPublished = false;
        bool feedUp = false;
        bool feedHasVideo = false;
        // True from handing an offer to the link until its answer, so one offer is under way at a
        // time.
        bool negotiating = false;
        // An offer that waits for the one being answered, with its id.
        std::optional<std::pair<std::string, std::optional<std::string>>> nextOffer;
        // The publisher connection's data channels: the media server forwards their messages
        // to this loopback socket once the feed is up.
        bool feedHasData = false;
        std::shared_ptr<UDPReceiveSocket> feedData;
        // The media server's sending port, taken from its first datagram; others are dropped.
        std::optional<std::uint16_t> feedDataSender;
        // The phone SDK's subscriber connection, the front's own offer.
        std::unique_ptr<WebRTCDataPeer> subscriber;
    };

    Configuration config;
    std::shared_ptr<FrontMediaLink> media;
    std::unique_ptr<IOQueue> ioQueue;
    std::shared_ptr<TCPListener> listener;
    FrontRoom room;
    // Sessions and connections point at these two codecs, and comparing the pointers tells the
    // kinds of session apart. They live as long as Impl.
    FrontProtocolV1 v1;
    FrontProtocolSDK sdk;
    // Keyed by participant SID. A std::map keeps references to its other entries valid when one is
    // added or erased, which the handlers rely on.
    std::map<std::string, Session> sessions;
    // Set while every session ends together: no departures are announced.
    bool roomEnding = false;
    // Ordered by id, and ids only grow, so iteration meets the oldest connection first.
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
    std::uint64_t nextConnection = 1;
    // Read on any thread without a hop onto the queue.
    std::atomic<std::uint16_t> boundPort{0};

    explicit Impl(Configuration c) : config(std::move(c)), room(config.room) {}

    EventLog& eventLog() { return config.eventLog ? *config.eventLog : EventLog::shared(); }

    // Every timer of the front goes through here, so a configured scheduler can replace the
    // queue's own clock. The returned function cancels the work.
    std::function<void()> schedule(double seconds, std::function<void()> work) {
        if (config.scheduler)
            return config.scheduler(seconds, std::move(work));
        return ioQueue->schedule(seconds, std::move(work));
    }

    // Listening.

    std::expected<void, NetError> listen() {
        // A second call while listening succeeds and changes nothing.
        if (listener)
            return {};
        auto made = TCPListener::make(*ioQueue, ListenScope::loopback, config.port);
        if (!made)
            return std::unexpected(made.error());
        listener = *made;
        boundPort = listener->port();
        std::weak_ptr<Impl> weak = weak_from_this();
        // The new socket is handed over to the front's queue before anything looks at the maps.
        // The weak pointer keeps the listener from holding Impl alive, which itself owns the
        // listener.
        listener->setConnectionHandler([weak](std::shared_ptr<TCPServerConnection> raw) {
            if (auto self = weak.lock()) {
                self->ioQueue->async([weak, raw] {
                    if (auto self = weak.lock())
                        self->accept(raw);
                });
            }
        });
        listener->setStateHandler([](TCPListener::State, const NetError&) {});
        listener->start();
        return {};
    }

    void accept(std::shared_ptr<TCPServerConnection> raw) {
        auto connection = std::make_shared<Connection>();
        connection->id = nextConnection++;
        connection->raw = std::move(raw);
        const auto& host = connection->raw->remoteEndpoint().host;
        // A scope suffix is cut off, so "fe80::1%eth0" counts as "fe80::1" against the limit per
        // host. Without a "%" find gives npos and the whole text stays.
        connection->host = host.substr(0, host.find('%'));
        connection->lastInbound = config.now();
        // Done before the new connection enters the map: it is not counted itself and cannot be
        // picked as the oldest.
        makeRoomBeforeUpgrade(connection->host);
        connections[connection->id] = connection;
        // A peer that has sent no complete request by the deadline gets a 408. Looking the
        // connection up by id when the timer fires makes a late timer harmless after forget.
        connection->cancelDeadline =
            scheduleFor(config.upgradeDeadline, connection->id, [](Impl& self, auto connection) {
                if (!connection->answered)
                    self.respond(connection, 408, "text/plain; charset=utf-8", "request timeout");
            });
        // The send limits and the state handler are in place before start, so no event of the
        // socket comes too early for them.
        connection->raw->limitSends(config.sendQueueFrames, config.sendQueueBytes);
        connection->raw->setStateHandler(
            [overflowed = connection->overflowed](ClientConnection::State state,
                                                  const std::string& error) {
                // The handler captures just the flag, not the connection, as it runs outside the
                // front's queue. dropped reads the flag later to choose between ending the session
                // and holding it.
                if (state == ClientConnection::State::failed && error == "send queue full")
                    *overflowed = true;
            });
        connection->raw->start();
        readMore(connection);
    }

    // A peer holding sockets open without a request crowds out only older such sockets, its
    // own first; a session, once upgraded, keeps its socket.
    void makeRoomBeforeUpgrade(const std::string& host) {
        // Counts the sockets without an upgrade, for one host or for all, and gives the first one
        // met, which has the lowest id.
        const auto oldestWaiting = [&](bool sameHost) {
            std::size_t count = 0;
            std::shared_ptr<Connection> oldest;
            for (const auto& [id, connection] : connections) {
                if (connection->upgraded || (sameHost && connection->host != host))
                    continue;
                ++count;
                if (!oldest)
                    oldest = connection;
            }
            return std::pair{count, oldest};
        };
        // The own host's limit comes first, so a busy host loses its own socket before another's.
        // With a limit of 4 and 4 waiting, the oldest closes and the new one makes it 4 again. The
        // total is counted afresh afterwards and may need no second victim.
        for (const bool sameHost : {true, false}) {
            const std::size_t limit = sameHost ? config.preUpgradePerHost : config.preUpgradeTotal;
            auto [count, oldest] = oldestWaiting(sameHost);
            if (count >= limit && oldest) {
                Log::livekit.debug("[Room] {} connections wait for an upgrade{}; the oldest closes",
                                   count, sameHost ? " from " + host : std::string());
                // forget does not close the socket, so cancel has to come with it.
                oldest->raw->cancel();
                forget(oldest);
            }
        }
    }

    // A task for the connection, run only while the front and the connection exist. The
    // connection is passed as a copy: handling may forget it.
    template <typename Body>
    std::function<void()> taskFor(std::uint64_t id, Body body) {
        // The task stores the id and not the connection: a pending timer does not keep a closed
        // socket alive, and a forgotten id is simply not found.
        std::weak_ptr<Impl> weak = weak_from_this();
        return [weak, id, body = std::move(body)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            const auto it = self->connections.find(id);
            if (it == self->connections.end())
                return;
            const auto connection = it->second;
            body(*self, connection);
        };
    }

    template <typename Body>
    std::function<void()> scheduleFor(double seconds, std::uint64_t id, Body body) {
        return schedule(seconds, taskFor(id, std::move(body)));
    }

    // Asks for one read of at least one byte. received asks for the next when it is done with this
    // one, so there is one read at a time and bytes are handled in order.
    void readMore(const std::shared_ptr<Connection>& connection) {
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto id = connection->id;
        connection->raw->receive(
            1, readSize,
            [weak, id](std::vector<std::uint8_t> data, bool complete,
                       std::optional<std::string> error) {
                auto self = weak.lock();
                if (!self)
                    return;
                // The last bytes and the end of the stream can come in one call, so both are
                // passed on and the data is handled first.
                const bool ended = complete || error.has_value();
                self->ioQueue->async(
                    self->taskFor(id, [data = std::move(data), ended](Impl& self, auto connection) {
                        self.received(connection, data, ended);
                    }));
            });
    }

    // Takes a connection out of the front: marks it closed, stops its timers and erases it. The
    // socket itself is the caller's to cancel or to close after sending. The caller's pointer must
    // not be the one in the map, which the erase destroys.
    void forget(const std::shared_ptr<Connection>& connection) {
        connection->closed = true;
        if (connection->cancelDeadline)
            connection->cancelDeadline();
        if (connection->cancelPing)
            connection->cancelPing();
        connections.erase(connection->id);
    }

    void received(const std::shared_ptr<Connection>& connection,
                  const std::vector<std::uint8_t>& data, bool ended) {
        if (connection->closed)
            return;
        // Any bytes prove that the peer is alive, not just a pong, so a busy client does not run
        // into the ping timeout.
        connection->lastInbound = config.now();
        connection->buffer.append(data);
        if (!connection->upgraded && !connection->answered)
            takeRequest(connection);
        // Frames may follow the upgrade's head in the same read.
        if (connection->upgraded)
            takeFrames(connection);
        // The buffer is compacted once per read, after all complete frames are taken. What remains
        // is the start of a request or frame that the next read goes on with.
        connection->buffer.compact();
        if (connection->closed)
            return;
        // Checked after the frames: a close frame that came with the end of the stream has already
        // ended the session as "left", and the closed check above has returned.
        if (ended) {
            dropped(connection);
            return;
        }
        // One response per connection: after it nothing more is read.
        if (connection->answered && !connection->upgraded)
            return;
        readMore(connection);
    }

    // For a socket that ended without a close frame or fell silent. The session is held for a
    // resume, unless the peer stopped reading.
    void dropped(const std::shared_ptr<Connection>& connection) {
        const auto sid = connection->sessionSid;
        connection->raw->cancel();
        forget(connection);
        if (sid.empty())
            return;
        // The session may already be on another socket. Then the end of the old one must not put
        // it on hold.
        const auto it = sessions.find(sid);
        if (it == sessions.end() || it->second.connection != connection)
            return;
        // A peer that stopped reading gets no resume window.
        if (*connection->overflowed) {
            Log::livekit.info("[Room] {} does not read what it is sent; its session ends",
                              it->second.identity);
            endSession(sid, "disconnected", false);
            return;
        }
        hold(it->second);
    }

    // A session whose socket went without a close waits for a resume.
    void hold(Session& session) {
        // From now on sendText gets a null connection for this session and sends nothing. A resume
        // brings the client up to date with a whole join view.
        session.connection.reset();
        session.cancelHold =
            schedule(config.resumeHold, sessionTaskFor(session.sid, [](Impl& self, Session& held) {
                         if (held.connection)
                             return;
                         // endSession takes the SID by reference and moves the session it would
                         // refer to, so a copy goes in.
                         const auto sid = held.sid;
                         self.endSession(sid, "disconnected", false);
                     }));
    }

    // A task for the session, run only while the front and the session exist.
    template <typename Body>
    std::function<void()> sessionTaskFor(std::string sid, Body body) {
        // The counterpart of taskFor for sessions: it is found by SID when the task runs, so a
        // session that ended in between makes the task do nothing.
        std::weak_ptr<Impl> weak = weak_from_this();
        return [weak, sid = std::move(sid), body = std::move(body)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            const auto it = self->sessions.find(sid);
            if (it != self->sessions.end())
                body(*self, it->second);
        };
    }

    // Sends the one answer of an HTTP connection and lets go of it. The raw socket finishes
    // sending on its own, and after this call the connection is closed for the rest of the front.
    void respond(const std::shared_ptr<Connection>& connection, int status,
                 std::string_view contentType, std::string_view body,
                 std::string_view extraHeaders = {}) {
        connection->answered = true;
        connection->raw->send(bytesOf(httpResponse(status, contentType, body, extraHeaders)),
                              ignoreSent);
        connection->raw->closeAfterSending(1);
        forget(connection);
    }

    void respondJSON(const std::shared_ptr<Connection>& connection, int status,
                     const nlohmann::json& body) {
        respond(connection, status, "application/json", body.dump());
    }

    // The error body in Twirp's form, for example {"code":"not_found","msg":"room not found"}.
    void twirpError(const std::shared_ptr<Connection>& connection, int status, const char* code,
                    const std::string& message) {
        respondJSON(connection, status, {{"code", code}, {"msg", message}});
    }

    // HTTP.

    void takeRequest(const std::shared_ptr<Connection>& connection) {
        // Needs the whole request, body included. Until it is there nothing is answered, and the
        // request deadline bounds the wait.
        auto framed = takeHTTPRequest(connection->buffer);
        if (framed.kind == HTTPFramingResult::Kind::needMore)
            return;
        if (framed.kind == HTTPFramingResult::Kind::error) {
            respond(connection, 400, "text/plain; charset=utf-8", lumetra::message(framed.error));
            return;
        }
        const auto request = HTTPRequest::parse(framed.header, std::move(framed.body));
        if (!request) {
            respond(connection, 400, "text/plain; charset=utf-8", "malformed request");
            return;
        }
        Log::livekit.info("front request {} {}", request->method, peerLogText(request->target));
        route(connection, *request);
    }

    // The one check for joining, used by the upgrade and by /rtc/validate, so both accept the same
    // tokens. The error text goes to the client as the body of a 401. An absent token arrives as
    // an empty string and has to pass the same verification.
    std::expected<RoomAccessToken::Verified, std::string> joinToken(const std::string& token) {
        const auto verified =
            RoomAccessToken::verify(token, config.credentials(), config.wallClock(), tokenLeeway);
        if (!verified)
            return std::unexpected(tokenRefusal(verified.error()));
        if (verified->claims.room != config.room)
            return std::unexpected("token is for another room");
        if (!verified->roomJoin)
            return std::unexpected("token does not grant roomJoin");
        // A validly signed token can still be refused here once its identity has a newer
        // generation. Without the function any generation counts.
        if (config.isCurrentTokenGeneration &&
            !config.isCurrentTokenGeneration(verified->claims.identity,
                                             verified->claims.generation))
            return std::unexpected("token was renewed");
        return *verified;
    }

    // Picks the handler by path. The v1 paths come before the upgrade test, so a WebSocket request
    // for them gets the 404 too. What no branch takes ends in the 404 at the bottom.
    void route(const std::shared_ptr<Connection>& connection, const HTTPRequest& request) {
        const auto target = splitTarget(request.target);
        const auto& path = target.path;
        // A browser client reads the validation's answer across origins (the WebSocket it
        // stands for is open to every origin anyway).
        constexpr std::string_view anyOrigin = "Access-Control-Allow-Origin: *\r\n";
        if (path == "/rtc/v1" || path == "/rtc/v1/validate") {
            respond(connection, 404, "text/plain; charset=utf-8", "v1 RTC path not found",
                    anyOrigin);
            return;
        }
        if (request.isWebSocketUpgrade()) {
            if (path != "/rtc") {
                respond(connection, 404, "text/plain; charset=utf-8", "not found");
                return;
            }
            upgrade(connection, request, target);
            return;
        }
        if (path == "/" && request.method == "GET") {
            respond(connection, 200, "text/plain; charset=utf-8", "OK");
            return;
        }
        if (path == "/rtc/validate" && request.method == "GET") {
            const auto token = target.query.find("access_token");
            const auto verified = joinToken(token == target.query.end() ? "" : token->second);
            if (!verified) {
                respond(connection, 401, "text/plain; charset=utf-8", verified.error(), anyOrigin);
                return;
            }
            respond(connection, 200, "text/plain; charset=utf-8", "ok", anyOrigin);
            return;
        }
        if (path.starts_with("/twirp/livekit.RoomService/")) {
            twirp(connection, request,
                  path.substr(std::string_view("/twirp/livekit.RoomService/").size()));
            return;
        }
        respond(connection, 404, "text/plain; charset=utf-8", "not found");
    }

    // Checks go from the call to its rights to its target: method, POST, token, body, grant, room,
    // identity. A caller without a good token thus learns nothing about rooms or participants.
    // RoomServiceClient reads the 404s as an empty list or a finished removal.
    void twirp(const std::shared_ptr<Connection>& connection, const HTTPRequest& request,
               const std::string& method) {
        if (method != "ListParticipants" && method != "RemoveParticipant") {
            twirpError(connection, 404, "not_found", "unknown method");
            return;
        }
        if (request.method != "POST") {
            twirpError(connection, 400, "malformed", "twirp calls are POST");
            return;
        }
        const auto* authorization = request.header("authorization");
        std::string token;
        // "Bearer " has 7 characters, and something must follow them. The scheme is compared in
        // lower case; another scheme leaves the token empty, which then goes to verification as it
        // is.
        if (authorization != nullptr && authorization->size() > 7) {
            std::string scheme = authorization->substr(0, 7);
            for (auto& c : scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (scheme == "bearer ")
                token = authorization->substr(7);
        }
        const auto verified =
            RoomAccessToken::verify(token, config.credentials(), config.wallClock(), tokenLeeway);
        if (!verified) {
            twirpError(connection, 401, "unauthenticated", tokenRefusal(verified.error()));
            return;
        }
        // Parsing without exceptions gives a discarded value for bad JSON, and no body gives null.
        // Neither is an object, so one check covers both.
        const auto body =
            request.body ? nlohmann::json::parse(*request.body, nullptr, false) : nlohmann::json();
        if (!body.is_object() || !body.contains("room") || !body["room"].is_string()) {
            twirpError(connection, 400, "malformed",
                       "the body must be a JSON object with \"room\"");
            return;
        }
        // The token is held against the room asked for, and that room against this front's only
        // afterwards. A token for room A used on room B gets a 403, while one for A used on A gets
        // a 404 if the front serves B.
        const auto requestedRoom = body["room"].get<std::string>();
        if (!verified->roomAdmin || verified->claims.room != requestedRoom) {
            twirpError(connection, 403, "permission_denied", "token does not grant roomAdmin");
            return;
        }
        if (requestedRoom != config.room) {
            twirpError(connection, 404, "not_found", "room not found");
            return;
        }
        if (method == "ListParticipants") {
            nlohmann::json participants = nlohmann::json::array();
            for (const auto* p : room.participants()) {
                nlohmann::json tracks = nlohmann::json::array();
                // A camera whose media is not flowing yet is left out, as it is for the
                // participants in the room.
                for (const auto& publication : p->publications) {
                    if (!publication.announced)
                        continue;
                    tracks.push_back({{"sid", publication.sid},
                                      {"type", "VIDEO"},
                                      {"source", "CAMERA"},
                                      {"muted", publication.muted},
                                      {"width", publication.width},
                                      {"height", publication.height}});
                }
                participants.push_back({{"identity", p->identity},
                                        {"sid", p->sid},
                                        {"metadata", p->metadata},
                                        {"tracks", std::move(tracks)}});
            }
            respondJSON(connection, 200, {{"participants", std::move(participants)}});
            return;
        }
        if (!body.contains("identity") || !body["identity"].is_string()) {
            twirpError(connection, 400, "malformed", "the body must name \"identity\"");
            return;
        }
        // Works on a list of SIDs, because each endSession changes the room it was read from.
        const auto sids = room.sidsOfIdentity(body["identity"].get<std::string>());
        if (sids.empty()) {
            twirpError(connection, 404, "not_found", "participant not found");
            return;
        }
        for (const auto& sid : sids)
            endSession(sid, "removed", true);
        respondJSON(connection, 200, nlohmann::json::object());
    }

    // WebSocket.

    void upgrade(const std::shared_ptr<Connection>& connection, const HTTPRequest& request,
                 const Target& target) {
        // The front's own subprotocol wins over an SDK query when a request has both. A request
        // with neither is refused, as no codec could read its frames.
        const bool sdkSession = !offersSubprotocol(request, FrontProtocolV1::subprotocol) &&
                                FrontProtocolSDK::isSDKQuery(target.query);
        if (!sdkSession && !offersSubprotocol(request, FrontProtocolV1::subprotocol)) {
            respond(connection, 400, "text/plain; charset=utf-8",
                    "unsupported signalling protocol (ask for \"lumetra-room.1\")");
            return;
        }
        const auto* key = request.header("sec-websocket-key");
        const auto* version = request.header("sec-websocket-version");
        if (key == nullptr || key->empty() || version == nullptr || *version != "13") {
            respond(connection, 400, "text/plain; charset=utf-8", "bad WebSocket handshake");
            return;
        }
        // Refusing here makes the link's presence a rule for sessions: handlers further down use
        // media without a null check. The checks up to this one and the next are answered in plain
        // HTTP, before the protocol changes.
        if (!media || !media->isReady()) {
            respond(connection, 503, "text/plain; charset=utf-8", "media server unavailable");
            return;
        }
        const auto token = target.query.find("access_token");
        auto verified = joinToken(token == target.query.end() ? "" : token->second);
        if (!verified) {
            respond(connection, 401, "text/plain; charset=utf-8", verified.error());
            return;
        }
        // From here respond must not be used on this connection; it speaks frames. Setting
        // answered also makes the request deadline idle, even if it is already on its way when it
        // is cancelled.
        connection->answered = true;
        connection->upgraded = true;
        connection->codec = sdkSession ? static_cast<const FrontCodec*>(&sdk) : &v1;
        if (connection->cancelDeadline)
            connection->cancelDeadline();
        connection->cancelDeadline = {};
        const std::string response =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
            WSHandshake::acceptValue(*key) +
            (sdkSession
                 ? std::string()
                 : std::string("\r\nSec-WebSocket-Protocol: ") + FrontProtocolV1::subprotocol) +
            "\r\n\r\n";
        // Queued ahead of any frame, since the client expects the 101 before the first WebSocket
        // byte.
        connection->raw->send(bytesOf(response), ignoreSent);
        startPings(connection);
        if (sdkSession) {
            // The SDK's resume would keep its connections; it is told to rejoin from scratch.
            if (target.query.contains("reconnect") && target.query.at("reconnect") == "1") {
                sendText(connection, sdk.leave("resume-refused"));
                closeSocket(connection, 1000, "resume-refused");
                return;
            }
            joinSession(connection, std::move(*verified));
            return;
        }
        const auto resume = target.query.find("resume");
        // A failed resume is not an error: the client gets a fresh join with a new SID.
        // resumeSession takes the token by const reference, so it can still be moved into the
        // session below.
        if (resume != target.query.end() && resumeSession(connection, *verified, resume->second))
            return;
        joinSession(connection, std::move(*verified));
    }

    void startPings(const std::shared_ptr<Connection>& connection) {
        // A timer for one shot that sets itself again after each ping. With an interval of 10 and
        // a timeout of 25, a peer silent since 0 passes the checks at 10 and 20 and is dropped at
        // 30. Being dropped this way still leaves the session its resume window.
        connection->cancelPing =
            scheduleFor(config.pingInterval, connection->id, [](Impl& self, auto connection) {
                if (self.config.now() - connection->lastInbound >= self.config.pingTimeout) {
                    self.dropped(connection);
                    return;
                }
                connection->raw->send(WSFrameWriter::encodeFrame(WSFrameWriter::pingOpcode, ""),
                                      ignoreSent);
                self.startPings(connection);
            });
    }

    void sendText(const std::shared_ptr<Connection>& connection, const std::string& text) {
        // Takes a null or closed connection, so callers need not know whether a session is on
        // hold. An empty text sends nothing, which lets a codec leave out a message.
        if (!connection || connection->closed || text.empty())
            return;
        // The opcode follows the codec, as takeFrames expects the same kind of frame in return.
        const bool binary = connection->codec != nullptr && connection->codec->binaryFrames();
        connection->raw->send(
            WSFrameWriter::encodeFrame(
                binary ? WSFrameWriter::binaryOpcode : WSFrameWriter::textOpcode, text),
            ignoreSent);
    }

    const FrontCodec& codecOf(const std::string& sid) const {
        const auto it = sessions.find(sid);
        // For completions that may come after the session ended. The fallback only keeps the
        // reference valid, since sendTo then finds no session and drops the text.
        return it != sessions.end() && it->second.codec != nullptr ? *it->second.codec : v1;
    }

    void sendTo(const std::string& sid, const std::string& text) {
        const auto it = sessions.find(sid);
        if (it != sessions.end())
            sendText(it->second.connection, text);
    }

    // Each session gets the message in its own codec.
    template <typename Encode>
    void broadcast(Encode encode, const std::string& exceptSid) {
        // A message is encoded anew for each receiver. An empty exceptSid matches no session, so
        // the message goes to everyone, the sender included.
        for (auto& [sid, session] : sessions) {
            if (sid != exceptSid)
                sendText(session.connection, encode(*session.codec));
        }
    }

    // Whether the participant is another session of the SDK session's own identity (the one it
    // replaces): the SDK takes every participant of its identity for itself, SID and all, so it
    // never hears of that one.
    bool ownIdentityElsewhere(const Session& session, const FrontParticipant& p) const {
        return session.codec == &sdk && p.identity == session.identity && p.sid != session.sid;
    }

    void closeSocket(const std::shared_ptr<Connection>& connection, std::uint16_t code,
                     std::string_view reason) {
        if (!connection || connection->closed)
            return;
        // The close frame is queued before the socket is told to close after sending, so the
        // client still gets code and reason. Closing twice does nothing, because forget sets
        // closed.
        connection->raw->send(WSFrameWriter::encodeCloseFrame(code, reason), ignoreSent);
        connection->raw->closeAfterSending(1);
        forget(connection);
    }

    // Collects what a join answer shows. It borrows pointers to the room's participants, so it has
    // to be encoded before the room changes.
    FrontCodec::JoinView joinView(const std::string& sid, bool resumed) {
        FrontCodec::JoinView view;
        view.room = config.room;
        view.roomSid = room.sid();
        view.self = room.participant(sid);
        const auto it = sessions.find(sid);
        if (it != sessions.end()) {
            view.canPublish = it->second.grants.canPublish;
            view.canSubscribe = it->second.grants.canSubscribe;
            view.canPublishData = it->second.grants.canPublishData;
            view.canUpdateMetadata = it->second.grants.canUpdateOwnMetadata;
        }
        for (const auto* p : room.participants()) {
            if (p->sid != sid && !(it != sessions.end() && ownIdentityElsewhere(it->second, *p)))
                view.others.push_back(p);
        }
        view.resumed = resumed;
        view.pingInterval = config.pingInterval;
        view.pingTimeout = config.pingTimeout;
        return view;
    }

    void joinSession(const std::shared_ptr<Connection>& connection,
                     RoomAccessToken::Verified verified) {
        // Copied before the token is moved into the session below.
        const auto identity = verified.claims.identity;
        auto joined = room.join(identity);
        if (!joined) {
            // No session exists yet, so the error goes out through the connection's codec and
            // nothing has to be taken back.
            sendText(connection,
                     connection->codec->error(std::nullopt, "capacity", "the room is full"));
            closeSocket(connection, 1013, "room full");
            return;
        }
        Session session;
        session.sid = joined->sid;
        session.identity = identity;
        session.codec = connection->codec;
        session.grants = std::move(verified);
        // Both directions are linked: the session sends through the connection, and the connection
        // finds its session by SID. Code that parts them has to undo both.
        session.connection = connection;
        session.limiter = std::make_unique<ControlRateLimiter>(
            config.messagesPerSecond, config.messagesPerSecond, config.now);
        connection->sessionSid = joined->sid;
        sessions.emplace(joined->sid, std::move(session));
        // The join answer is the first message on the socket. The subscriber offer and everything
        // that refers to the new SID come after it.
        sendText(connection, connection->codec->join(joinView(joined->sid, false)));
        if (connection->codec == &sdk)
            offerSubscriber(sessions.at(joined->sid));
        const auto* self = room.participant(joined->sid);
        // The others learn of the new session before the old one leaves.
        std::string replaced = joined->replacedSid.value_or("");
        for (auto& [sid, other] : sessions) {
            if (sid != joined->sid && sid != replaced)
                sendText(other.connection, other.codec->participantJoined(*self));
        }
        if (!replaced.empty())
            endSession(replaced, "duplicate-identity", true);
        eventLog().record("server", "room joined: " + identity);
    }

    bool resumeSession(const std::shared_ptr<Connection>& connection,
                       const RoomAccessToken::Verified& verified, const std::string& resumeKey) {
        // Searched by identity and key, as the client gives no SID. The codec has to match as
        // well, since the session's messages stay in the form it joined with. The keys are
        // compared in constant time, so the time taken does not tell how much of a guess was
        // right.
        for (auto& [sid, session] : sessions) {
            const auto* p = room.participant(sid);
            if (session.identity != verified.claims.identity || p == nullptr ||
                session.codec != connection->codec || !constantTimeEquals(p->resumeKey, resumeKey))
                continue;
            // The hold timer would otherwise end the session that is coming back.
            if (session.cancelHold)
                session.cancelHold();
            session.cancelHold = {};
            if (session.connection) {
                auto previous = session.connection;
                // The old socket loses its SID before it closes, so its end is not taken for the
                // session's.
                previous->sessionSid.clear();
                closeSocket(previous, 1000, "resumed elsewhere");
            }
            session.connection = connection;
            // The new token's grants replace the old ones: a right that it lacks is gone from here
            // on, while SID, publications and subscriptions stay.
            session.grants = verified;
            connection->sessionSid = sid;
            sendText(connection, connection->codec->join(joinView(sid, true)));
            return true;
        }
        return false;
    }

    // The one way a session ends: kicked, replaced, left, timed out or shut down. tellSelf sends
    // the codec's leave message before the socket closes. An unknown SID does nothing, so ending
    // twice is harmless. The SID passed in must not be a reference into the session or its map
    // entry.
    void endSession(const std::string& sid, const std::string& reason, bool tellSelf,
                    std::uint16_t closeCode = 1000) {
        const auto it = sessions.find(sid);
        if (it == sessions.end())
            return;
        // Taken out of the map before anything else, so callbacks and broadcasts set off below no
        // longer find this session.
        Session session = std::move(it->second);
        sessions.erase(it);
        if (session.cancelHold)
            session.cancelHold();
        if (session.cancelMetadata)
            session.cancelMetadata();
        if (session.connection) {
            session.connection->sessionSid.clear();
            if (tellSelf)
                sendText(session.connection, session.codec->leave(reason));
            closeSocket(session.connection, closeCode, reason);
        }
        if (session.subscriber)
            session.subscriber->close();
        if (session.feedData)
            session.feedData->cancel();
        // The link lets go of all handles of the participant first; its tracks are unpublished at
        // the end, when the room no longer lists them.
        if (media)
            media->detachAll(sid);
        const auto* participant = room.participant(sid);
        if (participant == nullptr)
            return;
        // A copy, since remove destroys the participant that the messages below describe.
        const FrontParticipant gone = *participant;
        const auto tracks = room.remove(sid);
        if (!roomEnding) {
            for (auto& [_, other] : sessions) {
                if (!ownIdentityElsewhere(other, gone))
                    sendText(other.connection, other.codec->participantLeft(gone, reason));
            }
        }
        for (const auto& track : tracks) {
            if (media)
                media->unpublish(track);
        }
        eventLog().record("server", "room left: " + gone.identity + " (" + reason + ")");
    }

    void takeFrames(const std::shared_ptr<Connection>& connection) {
        // One read can hold several frames or part of one. The loop ends when the buffer has no
        // complete frame left or when a message has closed the connection.
        while (!connection->closed) {
            const auto pending = connection->buffer.pending();
            // The length is judged from the header, before the payload is there. A frame that
            // announces a gigabyte is refused after a few bytes and not collected first.
            if (const auto length = declaredLength(pending);
                length && *length > config.messageLimit) {
                endSocketSession(connection, 1009, "message too large");
                return;
            }
            const auto parsed = WSFrameParser::parse(pending);
            if (parsed.kind == WSFrameParseResult::Kind::needMore)
                return;
            if (parsed.kind == WSFrameParseResult::Kind::protocolError) {
                endSocketSession(connection, parsed.closeCode, std::string(parsed.reason));
                return;
            }
            connection->buffer.consume(parsed.consumed);
            switch (parsed.frameKind) {
                case WSFrameKind::ping:
                    connection->raw->send(
                        WSFrameWriter::encodeFrame(WSFrameWriter::pongOpcode, parsed.payload),
                        ignoreSent);
                    break;
                case WSFrameKind::pong:
                    break;
                case WSFrameKind::close:
                    // A proper close is a decision to leave, so the session ends at once without a
                    // resume window.
                    endSocketSession(connection, 1000, "left");
                    return;
                case WSFrameKind::binary:
                case WSFrameKind::text: {
                    const bool binary = parsed.frameKind == WSFrameKind::binary;
                    // A binary frame to a session that talks text is answered with an error and
                    // skipped. The other way round the session ends, since its codec has no
                    // reading for a text frame.
                    if (binary != connection->codec->binaryFrames()) {
                        if (binary) {
                            sendText(connection,
                                     v1.error(std::nullopt, "bad-request", "messages are text"));
                            break;
                        }
                        endForGarbage(connection);
                        return;
                    }
                    message(connection, std::string(parsed.payload.begin(), parsed.payload.end()));
                    break;
                }
            }
        }
    }

    // A session of a codec that cannot read on after bad bytes ends with a leave.
    void endForGarbage(const std::shared_ptr<Connection>& connection, std::uint16_t code = 1007) {
        const auto sid = connection->sessionSid;
        if (sid.empty()) {
            closeSocket(connection, code, "bad-request");
            return;
        }
        endSession(sid, "bad-request", true, code);
    }

    void endSocketSession(const std::shared_ptr<Connection>& connection, std::uint16_t code,
                          const std::string& reason) {
        // An SDK session that breaks the protocol gets a leave message before the close. A code of
        // 1000 is the client's own goodbye and goes the plain way below.
        if (connection->codec == &sdk && code != 1000) {
            endForGarbage(connection, code);
            return;
        }
        // Copied, because endSession clears the field on this very connection. The socket is
        // closed first with the right code, and endSession then finds it closed and sends nothing
        // more.
        const auto sid = connection->sessionSid;
        closeSocket(connection, code, reason);
        if (!sid.empty())
            endSession(sid, "left", false);
    }

    void refuse(Session& session, const std::optional<std::string>& rid, const char* code,
                const std::string& message) {
        sendText(session.connection, session.codec->error(rid, code, message));
    }

    void message(const std::shared_ptr<Connection>& connection, const std::string& text) {
        const auto it = sessions.find(connection->sessionSid);
        if (it == sessions.end())
            return;
        Session& session = it->second;
        const double now = config.now();
        // Limited before decoding, so messages over the rate cost little. They are dropped, and
        // the error goes out at most once a second, or a flood would be answered with one just as
        // large.
        if (!session.limiter->tryAcquire(now)) {
            if (now - session.lastRateError >= 1) {
                session.lastRateError = now;
                refuse(
                    session, std::nullopt, "rate-limited",
                    "more than " + std::to_string(config.messagesPerSecond) + " messages a second");
            }
            return;
        }
        auto request = session.codec->decode(text);
        // A fatal error means the codec cannot go on after these bytes. Other errors refuse this
        // one message and the session goes on.
        if (!request && request.error().fatal) {
            // A copy: ending the session moves its own.
            const auto sid = session.sid;
            endSession(sid, "bad-request", true, 1007);
            return;
        }
        if (!request) {
            refuse(session, request.error().rid, request.error().code.c_str(),
                   request.error().message);
            return;
        }
        handle(session, *request);
    }

    // Finds a track among the session's own publications; null for a track of somebody else. The
    // pointer leads into the room, so it must not be used after a publication was removed.
    FrontPublication* ownPublication(Session& session, const std::string& trackSid) {
        auto* p = room.participant(session.sid);
        if (p == nullptr)
            return nullptr;
        for (auto& publication : p->publications) {
            if (publication.sid == trackSid)
                return &publication;
        }
        return nullptr;
    }

    // True once startSubscription has succeeded, not already when the offer was asked for.
    bool isSubscriber(const Session& session, const std::string& trackSid) {
        const auto* p = room.participant(session.sid);
        return p != nullptr && p->subscriptions.contains(trackSid);
    }

    // Carries out one decoded request. Grants are checked before the room, and a refusal carries
    // the request's id so the client can match it. Answers from the link come later on the queue:
    // their lambdas copy SID, track and id and look the session up again. A case that ends the
    // session must return at once, because the session reference is dead by then.
    void handle(Session& session, FrontRequest& request) {
        using T = FrontRequest::Type;
        const auto& rid = request.rid;
        const auto sid = session.sid;
        std::weak_ptr<Impl> weak = weak_from_this();
        switch (request.type) {
            case T::publish: {
                if (!session.grants.canPublish) {
                    refuse(session, rid, "unauthorized", "token does not grant canPublish");
                    return;
                }
                if (!media->isReady()) {
                    refuse(session, rid, "media-server", "media server unavailable");
                    return;
                }
                FrontPublication publication;
                publication.width = request.width;
                publication.height = request.height;
                publication.simulcast = request.simulcast;
                // The track enters the room before the link is asked, since its SID names the
                // request there. If the link refuses, the answer callback takes it out again.
                auto trackSid = room.addPublication(sid, publication);
                if (!trackSid) {
                    refuse(session, rid, "capacity", "no room for another publication");
                    return;
                }
                const auto track = *trackSid;
                media->publish(
                    sid, track, session.identity, request.sdp,
                    [weak, sid, track, rid](std::expected<std::string, std::string> answer) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        if (!answer) {
                            self->room.removePublication(sid, track);
                            self->sendTo(
                                sid, self->codecOf(sid).error(rid, "media-server", answer.error()));
                            return;
                        }
                        self->sendTo(sid, self->codecOf(sid).publishAnswer(rid, track, *answer));
                    },
                    [weak, sid, track] {
                        // Media is flowing. Not until now do others hear of the track, so a
                        // subscription does not meet a publisher without a picture. The announced
                        // flag keeps a repeated call from announcing twice.
                        auto self = weak.lock();
                        if (!self)
                            return;
                        auto found = self->room.publication(track);
                        if (!found || found->second->announced)
                            return;
                        found->second->announced = true;
                        const auto* owner = self->room.participant(sid);
                        if (owner == nullptr)
                            return;
                        self->broadcast(
                            [&](const FrontCodec& codec) {
                                return codec.trackPublished(*owner, *found->second);
                            },
                            sid);
                    });
                return;
            }
            case T::unpublish: {
                auto* publication = ownPublication(session, request.trackSid);
                if (publication == nullptr) {
                    refuse(session, rid, "not-found", "no such publication");
                    return;
                }
                // Flag and subscribers are read before the removal, which leaves the publication
                // pointer invalid.
                const bool announced = publication->announced;
                std::vector<std::string> subscribers;
                for (auto& [otherSid, other] : sessions) {
                    if (isSubscriber(other, request.trackSid))
                        subscribers.push_back(otherSid);
                }
                room.removePublication(sid, request.trackSid);
                media->unpublish(request.trackSid);
                for (const auto& subscriber : subscribers)
                    sendTo(subscriber,
                           codecOf(subscriber).unsubscribed(request.trackSid, "unpublished"));
                // A track that was never announced disappears quietly. The empty exceptSid lets
                // the owner hear of the removal too.
                if (announced)
                    broadcast(
                        [&](const FrontCodec& codec) {
                            return codec.trackUnpublished(*room.participant(sid), request.trackSid);
                        },
                        "");
                return;
            }
            case T::mute: {
                auto* publication = ownPublication(session, request.trackSid);
                if (publication == nullptr) {
                    refuse(session, rid, "not-found", "no such publication");
                    return;
                }
                publication->muted = request.muted;
                broadcast(
                    [&](const FrontCodec& codec) {
                        return codec.trackMuted(*room.participant(sid), request.trackSid,
                                                request.muted);
                    },
                    "");
                return;
            }
            case T::subscribe: {
                if (!session.grants.canSubscribe) {
                    refuse(session, rid, "unauthorized", "token does not grant canSubscribe");
                    return;
                }
                auto found = room.publication(request.trackSid);
                // A track that is not announced looks like one that does not exist. A session's
                // own track cannot be subscribed to either.
                if (!found || !found->second->announced || found->first == sid) {
                    refuse(session, rid, "not-found", "no such publication");
                    return;
                }
                const auto track = request.trackSid;
                media->subscribe(
                    sid, track,
                    [weak, sid, track, rid](std::expected<std::string, std::string> offer) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        if (!offer) {
                            self->sendTo(
                                sid, self->codecOf(sid).subscriptionFailed(track, offer.error()));
                            return;
                        }
                        self->sendTo(sid, self->codecOf(sid).subscribeOffer(rid, track, *offer));
                    });
                // A wanted size given with the request chooses the layer at once, while the offer
                // is still on its way.
                if (request.width > 0)
                    chooseLayer(sid, *found->second, request.width, request.height);
                return;
            }
            case T::subscribeAnswer: {
                if (!session.grants.canSubscribe) {
                    refuse(session, rid, "unauthorized", "token does not grant canSubscribe");
                    return;
                }
                const auto track = request.trackSid;
                if (!room.publication(track)) {
                    refuse(session, rid, "not-found", "no such publication");
                    return;
                }
                media->startSubscription(
                    sid, track, request.sdp,
                    [weak, sid, track](std::expected<void, std::string> started) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        auto* p = self->room.participant(sid);
                        if (p == nullptr)
                            return;
                        // The publisher may have left while the link was starting. The room is
                        // asked again, so no subscription is recorded for a track that is gone.
                        if (!started || !self->room.publication(track)) {
                            self->sendTo(sid,
                                         self->codecOf(sid).subscriptionFailed(
                                             track, started ? "unpublished" : started.error()));
                            return;
                        }
                        p->subscriptions.insert(track);
                        self->sendTo(sid, self->codecOf(sid).subscribed(track));
                    });
                return;
            }
            case T::updateSubscription: {
                auto found = room.publication(request.trackSid);
                if (!isSubscriber(session, request.trackSid) || !found) {
                    refuse(session, rid, "not-found", "no such subscription");
                    return;
                }
                // Without simulcast there is one layer, so the request is accepted and nothing is
                // changed.
                if (found->second->simulcast)
                    chooseLayer(sid, *found->second, request.width, request.height);
                return;
            }
            case T::unsubscribe: {
                if (!isSubscriber(session, request.trackSid)) {
                    refuse(session, rid, "not-found", "no such subscription");
                    return;
                }
                room.participant(sid)->subscriptions.erase(request.trackSid);
                media->unsubscribe(sid, request.trackSid);
                sendTo(sid, session.codec->unsubscribed(request.trackSid, "requested"));
                return;
            }
            case T::trickle: {
                // An SDK session has two peer connections, named "publisher" and "subscriber" in
                // place of a track SID. A candidate that comes before the first offer finds no
                // feed and is dropped.
                if (session.codec == &sdk) {
                    // The publisher connection's candidates go to its feed.
                    if (request.trackSid == "publisher" && session.feedPublished)
                        media->trickle(sid, session.feed, request.candidate);
                    else if (request.trackSid == "subscriber" && session.subscriber &&
                             request.candidate)
                        subscriberCandidate(session, *request.candidate);
                    return;
                }
                // The candidate may belong to the session's own publishing or to its subscription
                // to another's track, so any track in the room will do.
                if (ownPublication(session, request.trackSid) == nullptr &&
                    !room.publication(request.trackSid)) {
                    refuse(session, rid, "not-found", "no such track");
                    return;
                }
                media->trickle(sid, request.trackSid, request.candidate);
                return;
            }
            case T::updateMetadata: {
                if (!session.grants.canUpdateOwnMetadata) {
                    refuse(session, rid, "unauthorized",
                           "token does not grant canUpdateOwnMetadata");
                    return;
                }
                // The room holds the new value from here on; only the announcement may wait.
                if (!room.setMetadata(sid, request.metadata)) {
                    refuse(session, rid, "too-large", "metadata is too large");
                    return;
                }
                metadataChanged(session);
                return;
            }
            case T::data: {
                if (!session.grants.canPublishData) {
                    refuse(session, rid, "unauthorized", "token does not grant canPublishData");
                    return;
                }
                // Overwrites whatever sender the message named, so receivers can rely on identity
                // and SID.
                request.packet.fromIdentity = session.identity;
                request.packet.fromSid = sid;
                deliver(request.packet);
                return;
            }
            case T::ping:
                sendTo(sid, session.codec->pongFor(
                                request, JWTSigner::unixSeconds(config.wallClock()) * 1000));
                return;
            case T::leave:
                endSession(sid, "left", true);
                return;
            case T::addTrack: {
                if (!session.grants.canPublish) {
                    refuse(session, rid, "unauthorized", "token does not grant canPublish");
                    return;
                }
                FrontPublication publication;
                // The camera takes the publisher connection's feed.
                if (request.kind == "video" && ownPublication(session, feedOf(session)) == nullptr)
                    publication.sid = session.feed;
                publication.kind = request.kind;
                publication.source = request.source;
                publication.width = request.width;
                publication.height = request.height;
                publication.simulcast = request.simulcast;
                publication.layers = request.layers;
                publication.muted = request.muted;
                const auto trackSid = room.addPublication(sid, publication);
                if (!trackSid) {
                    refuse(session, rid, "capacity", "no room for another publication");
                    return;
                }
                // Announced to the room once its media is up.
                sendTo(sid, sdk.trackPublishedResponse(request.cid,
                                                       *room.publication(*trackSid)->second));
                // The track may be the last thing a running feed was waiting for; otherwise this
                // does nothing.
                announceFeed(sid);
                return;
            }
            case T::offer:
                // A token for data alone may offer as well, because data channels use the same
                // connection as the camera.
                if (!session.grants.canPublish && !session.grants.canPublishData) {
                    refuse(session, rid, "unauthorized", "token does not grant canPublish");
                    return;
                }
                offerPublisher(session, std::move(request.sdp), request.rid);
                return;
            case T::answer:
                if (session.subscriber && !session.subscriber->setAnswer(request.sdp))
                    refuse(session, rid, "bad-request", "the answer is not SDP");
                return;
            case T::unknown:
                refuse(session, rid, "unknown-type",
                       "unknown message type \"" + request.typeName + "\"");
                return;
        }
    }

    // A session's metadata goes out at once unless it went out less than the interval ago;
    // then the latest value goes once the interval has passed.
    void metadataChanged(Session& session) {
        // An announcement is already waiting. It reads the value from the room when it goes out,
        // so this change is in it.
        if (session.cancelMetadata)
            return;
        // With an interval of 1, an announcement at 10.0 and a change at 10.3 the wait is 0.7. A
        // further change at 10.5 joins it, and one message with the latest value goes out at 11.0.
        const double wait = session.lastMetadataSent + config.metadataInterval - config.now();
        if (wait <= 0) {
            announceMetadata(session);
            return;
        }
        session.cancelMetadata =
            schedule(wait, sessionTaskFor(session.sid, [](Impl& self, Session& waiting) {
                         // Cleared before sending, so that the next change can set a timer again.
                         waiting.cancelMetadata = {};
                         self.announceMetadata(waiting);
                     }));
    }

    // To the others; an SDK session hears its own too, which its client waits for.
    void announceMetadata(Session& session) {
        session.lastMetadataSent = config.now();
        const auto* participant = room.participant(session.sid);
        if (participant == nullptr)
            return;
        for (auto& [sid, other] : sessions) {
            if (sid != session.sid || other.codec == &sdk)
                sendText(other.connection, other.codec->participantMetadata(*participant));
        }
    }

    // The phone SDK's subscriber connection: a data-only peer of the front's, offered at the
    // join. Its events come on GStreamer's threads and are handled on the queue.
    // A data packet, its sender stamped, to each of its recipients in its own codec.
    void deliver(const FrontDataPacket& data) {
        // Encoded once for all receivers of this kind, as the content is the same for each. The
        // SDK's form is made below when the first such receiver turns up.
        const auto text = v1.data(data);
        std::string packet;
        for (const auto& recipient : room.recipients(data)) {
            // Counts on each recipient the room names having a session: joinSession and endSession
            // change both within one run on the queue.
            auto& other = sessions.at(recipient);
            if (other.codec == &v1) {
                sendText(other.connection, text);
                continue;
            }
            // The SDK takes data on its subscriber connection only; dropped until it is up.
            if (!other.subscriber)
                continue;
            if (packet.empty())
                packet = sdk.data(data);
            // The packet's reliable flag chooses between the peer's two kinds of delivery.
            other.subscriber->send(data.reliable, packet);
        }
    }

    // Once the feed is up, the media server forwards its data channels' messages to a socket
    // of the session's own; what arrives there is the session's data, stamped with its identity.
    void forwardFeedData(const std::string& sid) {
        const auto it = sessions.find(sid);
        if (it == sessions.end())
            return;
        Session& session = it->second;
        if (!session.feedHasData || session.feedData || !session.grants.canPublishData)
            return;
        // Port 0 lets the system choose a free port. The link is told the chosen one below, so the
        // socket has to exist first.
        auto made = UDPReceiveSocket::make(*ioQueue, ListenScope::loopback, 0);
        if (!made) {
            Log::livekit.error("[Room] no socket for the data of {}: {}", session.identity,
                               made.error().description);
            return;
        }
        session.feedData = *made;
        std::weak_ptr<Impl> weak = weak_from_this();
        session.feedData->start(
            [weak, sid](std::span<const std::uint8_t> datagram, const RemoteEndpoint& sender) {
                if (auto self = weak.lock())
                    self->feedDataArrived(
                        sid, sender.port,
                        std::string(reinterpret_cast<const char*>(datagram.data()),
                                    datagram.size()));
            },
            [](const NetError&) {});
        media->forwardData(sid, session.feed, session.feedData->port(),
                           [weak, sid](std::expected<void, std::string> forwarded) {
                               auto self = weak.lock();
                               if (!self || forwarded)
                                   return;
                               const auto it = self->sessions.find(sid);
                               if (it == self->sessions.end())
                                   return;
                               Log::livekit.error("[Room] the data of {} is not forwarded: {}",
                                                  it->second.identity, forwarded.error());
                               // A later offer may try again.
                               if (it->second.feedData)
                                   it->second.feedData->cancel();
                               it->second.feedData.reset();
                           });
    }

    void feedDataArrived(const std::string& sid, std::uint16_t senderPort,
                         const std::string& bytes) {
        const auto it = sessions.find(sid);
        if (it == sessions.end())
            return;
        Session& session = it->second;
        // The first datagram fixes the sender for this session. If it came from port 50000, one
        // from 50001 is dropped from then on.
        if (!session.feedDataSender)
            session.feedDataSender = senderPort;
        // Only the media server's datagrams, within the session's grants and message rate.
        if (*session.feedDataSender != senderPort || !session.grants.canPublishData)
            return;
        // Dropped without an answer to the client, unlike a signalling message, and logged at
        // debug level.
        if (!session.limiter->tryAcquire(config.now())) {
            Log::livekit.debug("[Room] data from {} over the rate, dropped", session.identity);
            return;
        }
        auto packet = sdk.decodeData(bytes);
        if (!packet) {
            Log::livekit.debug("[Room] data from {} dropped: {}", session.identity,
                               packet.error().message);
            return;
        }
        packet->fromIdentity = session.identity;
        packet->fromSid = sid;
        deliver(*packet);
    }

    void offerSubscriber(Session& session) {
        // Without a factory for data peers the session goes on, but deliver has no way to send it
        // data.
        if (!config.dataPeers)
            return;
        const auto sid = session.sid;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Brings a peer callback onto the front's queue and runs it if the session still exists.
        // The callbacks capture the SID and not the Session, which may be gone by the time they
        // run.
        const auto onQueue = [weak, sid](auto body) {
            if (auto self = weak.lock()) {
                self->ioQueue->async([weak, sid, body = std::move(body)] {
                    auto self = weak.lock();
                    if (self && self->sessions.contains(sid))
                        body(*self);
                });
            }
        };
        WebRTCDataPeer::Callbacks callbacks;
        callbacks.onCandidate = [onQueue, sid](unsigned mline, const std::string& candidate) {
            onQueue([sid, mline, candidate](Impl& self) {
                // An empty candidate marks the end of gathering and is passed on as no candidate.
                // Others are wrapped as a JSON init with the text and the index of its media
                // section.
                std::optional<std::string> init;
                if (!candidate.empty())
                    init =
                        nlohmann::json{{"candidate", candidate}, {"sdpMLineIndex", mline}}.dump();
                self.sendTo(sid, self.sdk.trickle("subscriber", init));
            });
        };
        callbacks.onState = [sid](WebRTCDataPeer::State state, const std::string& reason) {
            // Runs on the peer's own thread, so it logs and leaves the front's state alone. The
            // SID stands in for the identity, which would have to be read from the session.
            if (state == WebRTCDataPeer::State::failed)
                Log::livekit.error("[Room] subscriber connection of {} failed: {}", sid, reason);
        };
        auto made = config.dataPeers(std::move(callbacks));
        if (!made) {
            Log::livekit.error("[Room] no subscriber connection for {}: {}", session.identity,
                               made.error());
            return;
        }
        // Stored before the offer is asked for, so the peer is in place when the client's answer
        // and candidates arrive.
        session.subscriber = std::move(*made);
        session.subscriber->offer([onQueue, sid](std::expected<std::string, std::string> sdp) {
            if (!sdp) {
                Log::livekit.error("[Room] subscriber offer for {} failed: {}", sid, sdp.error());
                return;
            }
            onQueue([sid, sdp = *sdp](Impl& self) {
                self.sendTo(sid, self.sdk.subscribeOffer(std::nullopt, "subscriber", sdp));
            });
        });
    }

    // The SDK's candidate init: the candidate and its media section.
    void subscriberCandidate(Session& session, const std::string& init) {
        // Comes from the client, so the shape is checked step by step. Anything that is not an
        // object with a text candidate is ignored without an answer.
        const auto parsed = nlohmann::json::parse(init, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("candidate") ||
            !parsed["candidate"].is_string())
            return;
        // An index that is absent, negative or not a whole number counts as 0, the first media
        // section.
        const auto mline = parsed.value("sdpMLineIndex", nlohmann::json(0));
        session.subscriber->addRemoteCandidate(
            mline.is_number_unsigned() ? mline.get<unsigned>() : 0u,
            parsed["candidate"].get<std::string>());
    }

    // A subscriber's wanted size as a simulcast layer: by the publisher's own layers where it
    // announced them (the phone SDK), else by the link from the layers its offer sends.
    void chooseLayer(const std::string& sid, const FrontPublication& publication, int width,
                     int height) {
        // With fewer than two announced layers there is nothing to choose from here, so the link
        // decides from width and height. Otherwise the height is not used: layers with widths 320,
        // 640 and 1280 are compared by width, and the count 3 goes along with the choice.
        if (publication.layers.size() < 2) {
            media->setSubstream(sid, publication.sid, width, height);
            return;
        }
        std::vector<int> widths;
        for (const auto& layer : publication.layers)
            widths.push_back(layer.width);
        media->setLayer(sid, publication.sid, simulcastLayerFor(widths, width), int(widths.size()));
    }

    // The phone SDK's publisher connection.

    const std::string& feedOf(Session& session) {
        // Made on first use, by a track or by an offer, whichever comes first. Both then name the
        // same feed, and it stays for the life of the session.
        if (session.feed.empty())
            session.feed = FrontRoom::makeSID("TR_");
        return session.feed;
    }

    // The first offer publishes the feed, every later one renegotiates it.
    // The answer goes back with the offer's id.
    void offerPublisher(Session& session, std::string sdp, std::optional<std::string> offerId) {
        // There is room for one waiting offer, and a newer one replaces it. If offers 2 and 3 come
        // while 1 is being answered, 2 is dropped and 3 goes next.
        if (session.negotiating) {
            session.nextOffer = {std::move(sdp), std::move(offerId)};
            return;
        }
        const auto sid = session.sid;
        if (!media->isReady()) {
            endSession(sid, "media-server-lost", true, 1011);
            return;
        }
        // Set before the link is called, so an answer that comes back within the call finds the
        // state complete.
        session.negotiating = true;
        const bool video = sendsVideo(sdp);
        session.feedHasData =
            session.feedHasData || sdp.find("\nm=application") != std::string::npos;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto answered = [weak, sid, video,
                         offerId](std::expected<std::string, std::string> answer) {
            if (auto self = weak.lock())
                self->publisherAnswered(sid, video, offerId, answer);
        };
        if (session.feedPublished) {
            media->republish(sid, session.feed, sdp, std::move(answered));
            return;
        }
        // Set before the answer is known, so the next offer renegotiates. A refused first offer
        // does not need it undone, as the session ends then.
        session.feedPublished = true;
        media->publish(sid, feedOf(session), session.identity, sdp, std::move(answered),
                       [weak, sid] {
                           auto self = weak.lock();
                           if (!self)
                               return;
                           const auto it = self->sessions.find(sid);
                           if (it == self->sessions.end())
                               return;
                           // Three things must meet before the camera is announced: the feed up,
                           // video in the answered offer and the track added. Each of the places
                           // that completes one calls announceFeed.
                           it->second.feedUp = true;
                           self->announceFeed(sid);
                           self->forwardFeedData(sid);
                       });
    }

    // Finishes one round of negotiation. Whether the feed has video changes here and not at the
    // offer, so a camera is not announced or withdrawn on an offer that was refused.
    void publisherAnswered(const std::string& sid, bool video,
                           const std::optional<std::string>& offerId,
                           const std::expected<std::string, std::string>& answer) {
        const auto it = sessions.find(sid);
        if (it == sessions.end())
            return;
        Session& session = it->second;
        session.negotiating = false;
        if (!answer) {
            Log::livekit.error("[Room] publisher offer of {} refused: {}", session.identity,
                               answer.error());
            // The SDK cannot carry on without its publisher connection, so a refusal ends the
            // session. The reason and close code tell a bad offer (1000) from a media server that
            // went away (1011).
            endSession(sid, media->isReady() ? "bad-request" : "media-server-lost", true,
                       media->isReady() ? 1000 : 1011);
            return;
        }
        const bool hadVideo = session.feedHasVideo;
        session.feedHasVideo = video;
        // The answer goes out before any announcement or the next offer, so each answer follows
        // the order of the offers.
        sendText(session.connection, sdk.publishAnswer(offerId, session.feed, *answer));
        if (hadVideo && !video)
            withdrawFeedCamera(session);
        announceFeed(sid);
        if (session.feedUp)
            forwardFeedData(sid);
        if (session.nextOffer) {
            auto next = std::move(*session.nextOffer);
            // Emptied before the call, because offerPublisher may end the session, which leaves
            // nothing here to touch afterwards.
            session.nextOffer.reset();
            offerPublisher(session, std::move(next.first), std::move(next.second));
        }
    }

    // A renegotiation that stops sending video takes the camera off the room (the SDK has no
    // unpublish request of its own); the feed stays for the data channels, and a later camera
    // track takes its SID again.
    void withdrawFeedCamera(Session& session) {
        // Without a camera track there is nothing to withdraw, for example when the offer had
        // video but no track was added.
        const auto* publication = ownPublication(session, session.feed);
        if (publication == nullptr)
            return;
        const bool announced = publication->announced;
        // Copied, as are the flag and the subscribers, because the removal makes the publication
        // pointer invalid.
        const std::string track = session.feed;
        std::vector<std::string> subscribers;
        for (auto& [otherSid, other] : sessions) {
            if (isSubscriber(other, track))
                subscribers.push_back(otherSid);
        }
        room.removePublication(session.sid, track);
        for (const auto& subscriber : subscribers) {
            // The feed itself keeps running, so each subscriber has to be taken off it one by one.
            // The unpublish request has no need of this, since it ends the whole track at the
            // link.
            media->unsubscribe(subscriber, track);
            sendTo(subscriber, codecOf(subscriber).unsubscribed(track, "unpublished"));
        }
        if (announced) {
            const auto* owner = room.participant(session.sid);
            broadcast(
                [&](const FrontCodec& codec) { return codec.trackUnpublished(*owner, track); },
                session.sid);
        }
    }

    // The camera is announced once its feed is up with video and its track added.
    void announceFeed(const std::string& sid) {
        const auto it = sessions.find(sid);
        if (it == sessions.end())
            return;
        Session& session = it->second;
        if (!session.feedUp || !session.feedHasVideo)
            return;
        auto* publication = ownPublication(session, session.feed);
        const auto* owner = room.participant(sid);
        // Announces a camera once, however often it is called. A camera that was withdrawn and
        // added again is a new publication and is announced anew.
        if (publication == nullptr || publication->announced || owner == nullptr)
            return;
        publication->announced = true;
        broadcast(
            [&](const FrontCodec& codec) { return codec.trackPublished(*owner, *publication); },
            sid);
    }

    void mediaLost() { endEverySession("media-server-lost", 1011); }

    // The whole room ends at once: each session hears its own leave and none of the others'
    // departures, as when a media server's connections all drop together.
    void endEverySession(const std::string& reason, std::uint16_t closeCode) {
        // The SIDs are copied first, as each endSession erases an entry of the map being read.
        std::vector<std::string> sids;
        for (const auto& [sid, _] : sessions)
            sids.push_back(sid);
        // endSession reads this flag and skips the messages about departures. It is reset
        // afterwards, because the front goes on and clients may join again.
        roomEnding = true;
        for (const auto& sid : sids)
            endSession(sid, reason, true, closeCode);
        roomEnding = false;
    }

    void shutdownSessions(const std::string& reason) {
        // Sessions end first, so their leave and close messages are queued. The connections left
        // after that have no session and are cancelled without a word.
        endEverySession(reason, 1001);
        // Goes through a copy of the map, since forget erases from the original.
        for (auto& [_, connection] : std::map(connections)) {
            connection->raw->cancel();
            forget(connection);
        }
        if (listener)
            listener->cancel();
        // An empty listener is what listen checks, so a later start opens a new one.
        listener.reset();
    }
};

std::shared_ptr<SignalingFront> SignalingFront::make(Configuration configuration,
                                                     std::shared_ptr<FrontMediaLink> mediaLink) {
    std::shared_ptr<SignalingFront> front(new SignalingFront());
    front->impl_ = std::make_shared<Impl>(std::move(configuration));
    front->impl_->media = std::move(mediaLink);
    // The queue has to exist before the link is attached to it and before anything is scheduled.
    front->impl_->ioQueue = std::make_unique<IOQueue>("lumetra.room.front");
    std::weak_ptr<Impl> weak = front->impl_;
    if (front->impl_->media) {
        front->impl_->media->attach(*front->impl_->ioQueue);
        // The link runs on the front's queue: its candidates go straight to the session.
        front->impl_->media->onCandidate = [weak](const std::string& participantSid,
                                                  const std::string& trackSid,
                                                  const std::optional<std::string>& candidate) {
            if (auto self = weak.lock())
                self->sendTo(participantSid,
                             self->codecOf(participantSid).trickle(trackSid, candidate));
        };
        // Queued even though the link runs on the same queue: the sessions end after the link has
        // finished with its own loss, not in the middle of its call.
        front->impl_->media->onLost = [weak] {
            if (auto self = weak.lock()) {
                self->ioQueue->async([weak] {
                    if (auto self = weak.lock())
                        self->mediaLost();
                });
            }
        };
    }
    return front;
}

SignalingFront::~SignalingFront() {
    if (!impl_)
        return;
    // The task holds this pointer too, so Impl lasts until the shutdown has run.
    auto impl = impl_;
    // drain waits for the queue, so from the queue's own thread it would wait for itself.
    // Elsewhere the destructor returns after the sessions have ended and the link has stopped.
    if (!impl->ioQueue->isCurrentThread()) {
        impl->ioQueue->async([impl] {
            impl->shutdownSessions("server-shutdown");
            if (impl->media)
                impl->media->stop();
        });
        impl->ioQueue->drain();
    }
}

namespace {
// Runs body on the front's queue and waits for its answer.
template <typename Body>
auto ask(const std::shared_ptr<SignalingFront::Impl>& impl, Body body) -> decltype(body(*impl)) {
    // Promise and body live on this stack and are captured by reference; get() keeps the frame in
    // place until the answer is set. It must not be called on the queue, whose thread would then
    // block on work that it has to do itself.
    std::promise<decltype(body(*impl))> done;
    auto future = done.get_future();
    impl->ioQueue->async([impl, &done, &body] { done.set_value(body(*impl)); });
    return future.get();
}
}  // namespace

const std::shared_ptr<FrontMediaLink>& SignalingFront::mediaLink() const {
    return impl_->media;
}

std::expected<void, NetError> SignalingFront::start() {
    return ask(impl_, [](Impl& impl) { return impl.listen(); });
}

// Starts listening if needed and gives a text for the user on failure, nothing on success. A port
// already in use has its own wording, as that is something the user can act on.
std::optional<std::string> SignalingFront::ensureListening() {
    const auto listening = start();
    if (listening)
        return std::nullopt;
    const auto port = impl_->config.port;
    if (listening.error().posixCode == EADDRINUSE)
        return portInUseText(port);
    return "The signalling front could not listen on port " + std::to_string(port) + ": " +
           listening.error().description;
}

bool SignalingFront::isListening() const {
    return ask(impl_, [](Impl& impl) { return impl.listener != nullptr; });
}

std::uint16_t SignalingFront::port() const {
    // Read without a hop to the queue, so it can be called from the queue as well. It is 0 until
    // the first successful listen.
    return impl_->boundPort.load();
}

std::uint16_t SignalingFront::dialPort() const {
    const std::uint16_t bound = port();
    // Before the front listens, the configured port is the best known one. Afterwards the bound
    // port counts, which differs when port 0 was configured and the system chose one.
    return bound != 0 ? bound : impl_->config.port;
}

std::string SignalingFront::roomAddress(std::uint16_t port) {
    return "ws://127.0.0.1:" + std::to_string(port);
}

std::size_t SignalingFront::openConnections() const {
    return ask(impl_, [](Impl& impl) { return impl.connections.size(); });
}

std::size_t SignalingFront::sessionCount() const {
    return ask(impl_, [](Impl& impl) { return impl.sessions.size(); });
}

void SignalingFront::shutdown(const std::string& reason) {
    auto impl = impl_;
    impl->ioQueue->async([impl, reason] { impl->shutdownSessions(reason); });
    // Returns after the sessions have ended, so it must be called off the queue. The link is left
    // running here, and the front can be started again.
    impl->ioQueue->drain();
}

IOQueue& SignalingFront::queue() {
    return *impl_->ioQueue;
}

}  // namespace lumetra
