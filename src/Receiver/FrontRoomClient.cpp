/*
 * Keeps a session with a room over a WebSocket that carries JSON messages, and receives each
 * subscribed video track through a WebRTC peer of its own. Public calls are posted to one queue,
 * where Impl does its work. A connect dials and waits for the join message; after that, messages
 * update the participant list and drive subscriptions through ask, offer, answer and announcement.
 * When signalling drops, it redials with the resume key and reports the differences as events. The
 * delegate and the participants are shared with other threads under a mutex and the state is
 * atomic; the other session fields belong to the queue.
 */
#include "Receiver/FrontRoomClient.h"

#include "Concurrency/ProcessWorkers.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPClientConnection.h"
#include "Platform/Net/WSClientConnection.h"
#include "Platform/RTC/WebRTCSubscriber.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

namespace lumetra {

namespace {

using json = nlohmann::json;

// The path keeps its leading slash and any query, because dial appends its own parameters to it.
struct DialAddress {
    std::string host;
    std::uint16_t port = 0;
    std::string path;
};

// "ws://host:port/path"; the front speaks plain WebSocket on loopback only. A bare server
// address ("ws://host:port") dials the front's signalling path "/rtc".
std::expected<DialAddress, std::string> parseAddress(const std::string& url) {
    constexpr std::string_view scheme = "ws://";
    if (!url.starts_with(scheme))
        return std::unexpected("the room address " + url + " is not a ws:// address");
    std::string_view rest = std::string_view(url).substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    DialAddress address;
    address.path = slash == std::string_view::npos || rest.substr(slash) == "/"
                       ? "/rtc"
                       : std::string(rest.substr(slash));
    const auto colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    address.port = 80;
    if (colon != std::string_view::npos) {
        const auto digits = authority.substr(colon + 1);
        // The value is wider than a port, so "70000" parses and is then refused by the range test.
        // "80x" is refused because parsing stops before the end, and an empty port because
        // from_chars reports an error.
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
            value > 65535)
            return std::unexpected("the room address " + url + " has no valid port");
        address.port = std::uint16_t(value);
    }
    if (address.host.empty())
        return std::unexpected("the room address " + url + " has no host");
    return address;
}

// Missing, null and non-string fields all read as an empty string, so callers test for emptiness
// and a message with a field of the wrong type causes no exception here.
std::string stringField(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> optionalIdentity(const std::string& identity) {
    if (identity.empty())
        return std::nullopt;
    return identity;
}

RemoteTrackPublication publicationFrom(const json& entry) {
    RemoteTrackPublication publication;
    publication.sid = stringField(entry, "trackSid");
    publication.name = stringField(entry, "source");
    const std::string kind = stringField(entry, "kind");
    // A kind that is neither "audio" nor "data", a missing one included, counts as video.
    publication.kind = kind == "audio"  ? RoomTrackKind::audio
                       : kind == "data" ? RoomTrackKind::data
                                        : RoomTrackKind::video;
    publication.isMuted = entry.value("muted", false);
    publication.isSimulcast = entry.value("simulcast", false);
    return publication;
}

RemoteParticipantSnapshot participantFrom(const json& entry) {
    RemoteParticipantSnapshot participant;
    participant.sid = stringField(entry, "sid");
    participant.identity = optionalIdentity(stringField(entry, "identity"));
    if (auto metadata = entry.find("metadata"); metadata != entry.end() && metadata->is_string())
        participant.metadata = metadata->get<std::string>();
    if (auto publications = entry.find("publications");
        publications != entry.end() && publications->is_array()) {
        // Entries that are not objects are skipped, so one malformed publication does not cost the
        // participant its others.
        for (const auto& publication : *publications) {
            if (publication.is_object())
                participant.publications.push_back(publicationFrom(publication));
        }
    }
    return participant;
}

// The "a=mid:" values of an SDP's media sections, in order.
std::vector<std::string> midsOf(const std::string& sdp) {
    std::vector<std::string> mids;
    std::size_t at = 0;
    while ((at = sdp.find("a=mid:", at)) != std::string::npos) {
        // Steps over the six characters of "a=mid:", so the value starts at the cursor and the
        // next search goes on behind this match. An offer with the lines "a=mid:0" and "a=mid:1"
        // gives "0" and "1", and the position in the list serves as the media line index when
        // candidates are exchanged.
        at += 6;
        const auto end = sdp.find_first_of("\r\n", at);
        mids.push_back(sdp.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return mids;
}

TrackStatistics trackStatisticsFrom(const WebRTCStats& stats, const std::string& trackSid) {
    TrackStatistics statistics;
    TrackStatistics::InboundRTP inbound;
    inbound.id = "inbound-rtp-" + trackSid;
    inbound.timestamp = stats.timestamp;
    inbound.bytesReceived = stats.bytesReceived;
    inbound.packetsReceived = stats.packetsReceived;
    inbound.packetsLost = stats.packetsLost;
    inbound.jitter = stats.jitter;
    inbound.framesPerSecond = stats.framesPerSecond;
    inbound.frameWidth = stats.frameWidth;
    inbound.frameHeight = stats.frameHeight;
    inbound.framesDecoded = stats.framesDecoded;
    statistics.inboundRtpStream.push_back(std::move(inbound));
    // The pair is added only with a measured round trip, so a reader can tell "not measured yet"
    // from a time of zero.
    if (stats.currentRoundTripTime) {
        TrackStatistics::CandidatePair pair;
        pair.nominated = true;
        pair.currentRoundTripTime = stats.currentRoundTripTime;
        statistics.candidatePair.push_back(pair);
    }
    return statistics;
}

RoomClientError errorOf(std::string description) {
    return RoomClientError{std::move(description)};
}

// A refusal the front means for good: a bad or expired token, or a malformed dial.
bool isFinalRefusal(const std::string& reason) {
    // Matches by prefix, so whatever follows the status code does not matter. Other reasons, such
    // as a timeout or a 503, count as temporary and lead to another dial while a session is
    // reconnecting.
    return reason.starts_with("upgrade refused: HTTP/1.1 401") ||
           reason.starts_with("upgrade refused: HTTP/1.1 400") ||
           reason.starts_with("upgrade refused: HTTP/1.1 404");
}

// A subscribed track: its renderers and statistics delegates, each called under the track's
// lock so that none is called once its removal has returned. Any thread.
class FrontVideoTrack final : public RemoteVideoTrack {
public:
    FrontVideoTrack(std::string sid, std::function<void(bool)> reportingChanged)
        : sid_(std::move(sid)), reportingChanged_(std::move(reportingChanged)) {}

    std::string sid() const override { return sid_; }
    void addRenderer(std::shared_ptr<RoomVideoRenderer> renderer) override {
        // The mutex is held while renderers run and is not recursive, so a renderer must not add
        // or remove renderers on this track from inside render; it would wait for itself.
        std::lock_guard lock(mutex_);
        // Null and already registered renderers are ignored, so adding one twice does not deliver
        // its frames twice, and a single removal is enough.
        if (renderer &&
            std::find(renderers_.begin(), renderers_.end(), renderer) == renderers_.end())
            renderers_.push_back(std::move(renderer));
    }
    void removeRenderer(const std::shared_ptr<RoomVideoRenderer>& renderer) override {
        std::lock_guard lock(mutex_);
        std::erase(renderers_, renderer);
    }
    void addStatisticsDelegate(std::shared_ptr<TrackStatisticsDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        if (delegate &&
            std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
            delegates_.push_back(std::move(delegate));
    }
    void removeStatisticsDelegate(
        const std::shared_ptr<TrackStatisticsDelegate>& delegate) override {
        std::lock_guard lock(mutex_);
        std::erase(delegates_, delegate);
    }
    void setStatisticsReporting(bool enabled) override {
        // The exchange lets the callback run only when the flag really flips, and outside the
        // mutex. Impl reacts by posting to its queue, where the flag is read again.
        if (reporting_.exchange(enabled) != enabled && reportingChanged_)
            reportingChanged_(enabled);
    }
    bool isReporting() const { return reporting_.load(); }

    // Decoder thread.
    void render(const WebRTCFrame& decoded) {
        RoomVideoFrame frame;
        // The pixels point into the decoder's buffer without a copy. The owner is passed along
        // with them, so a renderer that keeps pixels beyond the call must keep the owner too.
        frame.pixels = PackedPixels{decoded.rgba.data(), decoded.width, decoded.height,
                                    int(decoded.stride), PixelFormat::rgba};
        frame.owner = decoded.owner;
        frame.timestamp = decoded.time;
        std::lock_guard lock(mutex_);
        for (const auto& renderer : renderers_)
            renderer->render(frame);
    }
    void report(const TrackStatistics& statistics) {
        std::lock_guard lock(mutex_);
        for (const auto& delegate : delegates_)
            delegate->didUpdateStatistics(statistics);
    }
    // The largest size an adaptive renderer asks for; none without one.
    std::optional<VideoSize> askedSize() const {
        // Sizes are compared by area and a tie keeps the earlier one. Renderers asking for
        // 1920x1080 and 960x540 give 2073600 against 518400 pixels, so the first wins. Renderers
        // without adaptive streaming have no say.
        std::lock_guard lock(mutex_);
        std::optional<VideoSize> asked;
        for (const auto& renderer : renderers_) {
            if (!renderer->isAdaptiveStreamEnabled())
                continue;
            const VideoSize size = renderer->adaptiveStreamSize();
            if (!asked || size.width * size.height > asked->width * asked->height)
                asked = size;
        }
        return asked;
    }

private:
    const std::string sid_;
    const std::function<void(bool)> reportingChanged_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RoomVideoRenderer>> renderers_;
    std::vector<std::shared_ptr<TrackStatisticsDelegate>> delegates_;
    // Atomic because any thread may switch reporting while the client's queue reads it.
    std::atomic<bool> reporting_{false};
};

// What the first subscriber of the process would wait for (GStreamer's start and plugin scan,
// the DTLS certificate: seconds on a busy machine), made once on a worker of its own as soon as
// a room client is made, and who waits for it.
class PeerPreparation {
public:
    static PeerPreparation& shared() {
        // Made once and not deleted, so the pointer the worker captures stays valid until the
        // process ends.
        static PeerPreparation* const preparation = new PeerPreparation;
        return *preparation;
    }

    void begin() {
        {
            std::lock_guard lock(mutex_);
            // The first caller starts the work and later ones return at once, so begin may be
            // called for every client and factory.
            if (std::exchange(begun_, true))
                return;
        }
        ProcessWorkers::makeQueue("lumetra.rtc.prepare").async([this] {
            const auto start = std::chrono::steady_clock::now();
            WebRTCSubscriber::prepare();
            Log::livekit.info(
                "[FrontRoomClient] peers prepared in {:.2f} s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::vector<std::function<void()>> waiting;
            {
                std::lock_guard lock(mutex_);
                // The flag is set and the list taken under one lock. A caller of whenPrepared
                // therefore either sees the flag or has its callback in the list, and none is lost
                // in between.
                done_ = true;
                waiting.swap(waiting_);
            }
            // The callbacks run without the lock, so one of them may call whenPrepared again.
            for (auto& done : waiting)
                done();
        });
    }

    // Runs done at once when prepared, else on the worker once it is.
    void whenPrepared(std::function<void()> done) {
        // Comes before the lock is taken, because begin locks the same mutex.
        begin();
        {
            std::lock_guard lock(mutex_);
            if (!done_) {
                waiting_.push_back(std::move(done));
                return;
            }
        }
        done();
    }

private:
    std::mutex mutex_;
    bool begun_ = false;
    bool done_ = false;
    std::vector<std::function<void()>> waiting_;
};

void preparePeers() {
    PeerPreparation::shared().begin();
}

}  // namespace

// The working part of the client, owned by shared pointer. Its tasks, timers and socket handlers
// hold weak pointers, so a late one finds nothing to act on and does not keep the client alive.
// Methods that change the session expect to run on the queue, and they call the delegate from it
// with the mutex released.
struct FrontRoomClient::Impl : std::enable_shared_from_this<Impl> {
    // One subscription of a publication: asked of the front, then its offer answered by a
    // peer of our own; announced once the front has started it and the media is up.
    struct Subscription {
        // Tells one subscription from a later one of the same track. Peer events and deadlines
        // carry the serial they were made for and are dropped when it no longer matches.
        std::uint64_t serial = 0;
        std::string trackSid;
        std::shared_ptr<FrontVideoTrack> track;
        std::unique_ptr<WebRTCSubscriber> peer;
        // The mid values of the offer by media line index, used to name the section a candidate
        // belongs to.
        std::vector<std::string> mids;
        bool frontSubscribed = false;
        bool mediaUp = false;
        bool announced = false;
        // Callers waiting for the outcome. Whoever answers them swaps the list out first, so each
        // is called once.
        std::vector<Completion> completions;
        std::function<void()> cancelDeadline;
        // The size last asked of the front; the adaptive timer sends a new one only when it
        // differs.
        std::optional<VideoSize> requestedSize;
        // Asked of the front again once already (its connection did not come up in time).
        bool askedAgain = false;
        // Asked of the front: not before the peers' elements are prepared.
        bool asked = false;
    };

    // Declared first so that it goes last: the members' timers and sockets live on it.
    std::unique_ptr<IOQueue> queue = std::make_unique<IOQueue>("room-client");
    Configuration configuration;

    mutable std::mutex mutex;  // delegate and participants, read from any thread
    std::shared_ptr<RoomClientDelegate> delegate;
    std::map<std::string, RemoteParticipantSnapshot> participants;
    // Atomic so that connectionState() can read it from any thread without the mutex; changes go
    // through the queue.
    std::atomic<RoomConnectionState> state{RoomConnectionState::disconnected};

    // Queue only.
    DialAddress address;
    std::string token;
    RoomConnectOptions options;
    // Given by the front on join and sent with a redial to take up the same session; empty means a
    // new session.
    std::string resumeKey;
    std::string selfSid;
    std::shared_ptr<WSClientConnection> socket;
    // Raised whenever a socket is made or given up. Handlers and the dial deadline remember the
    // value of their own dial and do nothing once it has moved on.
    std::uint64_t dialGeneration = 0;
    // Splits a dial in two: until the join message arrives, a close or refusal is a failed dial;
    // afterwards it is a lost session.
    bool joinedThisDial = false;
    int reconnectAttempt = 0;
    std::string lastDropReason;
    Completion pendingConnect;
    // Each holds the cancel function of an armed timer and is null when none is armed. A timer
    // clears its own entry first when it fires, so the entry also tells whether one is pending.
    std::function<void()> cancelDialDeadline, cancelRedial, cancelPing, cancelAdaptive;
    std::chrono::steady_clock::time_point lastInbound;
    double pingInterval = 5, pingTimeout = 15;
    std::map<std::string, std::shared_ptr<Subscription>> subscriptions;
    // Maps the request id of a subscribe message to its track, so an error that names only the id
    // can fail the right subscription.
    std::map<std::string, std::string> ridToTrack;
    std::uint64_t nextRid = 1;
    std::uint64_t nextSerial = 1;
    bool shutDown = false;
    // The peers' elements are prepared; waited for once.
    bool peersPrepared = false;
    bool waitingForPeers = false;

    explicit Impl(Configuration values) : configuration(std::move(values)) {}

    std::shared_ptr<RoomClientDelegate> currentDelegate() const {
        std::lock_guard lock(mutex);
        return delegate;
    }

    template <typename Body>
    void onQueue(Body body) {
        // The task locks the weak pointer when it runs, not when it is posted, so work for a
        // client that is gone by then is dropped without being run.
        queue->async([weak = weak_from_this(), body = std::move(body)]() mutable {
            if (auto self = weak.lock())
                body(*self);
        });
    }
    template <typename Body>
    std::function<void()> after(double seconds, Body body) {
        return queue->schedule(seconds,
                               [weak = weak_from_this(), body = std::move(body)]() mutable {
                                   if (auto self = weak.lock())
                                       body(*self);
                               });
    }
    static void cancel(std::function<void()>& timer) {
        // Safe to call with no timer armed. The entry is cleared too, because armAdaptive takes a
        // set entry as a running timer.
        if (timer)
            timer();
        timer = nullptr;
    }

    void setState(RoomConnectionState next) {
        // Exchange reads the old state and writes the new in one step, and setting the same state
        // again reports nothing. The new state is in place before the delegate is told.
        const RoomConnectionState previous = state.exchange(next);
        if (previous == next)
            return;
        if (auto target = currentDelegate())
            target->connectionStateChanged(next, previous);
    }

    bool send(const json& message) {
        // Gives false without a socket. The replace handler turns invalid UTF-8 into replacement
        // characters, where the library's default would throw from dump.
        return socket &&
               socket->sendText(message.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // --- Dialling ---

    void connect(const std::string& url, const std::string& value, const RoomConnectOptions& with,
                 Completion completion) {
        if (shutDown) {
            completion(std::unexpected(errorOf("the room client is closed")));
            return;
        }
        // Only a fully disconnected client accepts a connect; during a reconnection the caller
        // gets an error and the running session is left alone.
        if (state != RoomConnectionState::disconnected) {
            completion(std::unexpected(errorOf("the room client is already connected")));
            return;
        }
        auto parsed = parseAddress(url);
        if (!parsed) {
            completion(std::unexpected(errorOf(parsed.error())));
            return;
        }
        address = std::move(*parsed);
        token = value;
        options = with;
        // The key and the participant id belong to the last session. Keeping the key would make
        // the first dial ask to resume it.
        resumeKey.clear();
        selfSid.clear();
        reconnectAttempt = 0;
        // Stored before dialling, since each way the dial can end looks for the completion here.
        pendingConnect = std::move(completion);
        setState(RoomConnectionState::connecting);
        dial();
    }

    void dial() {
        // Redialling starts clean: no second redial, no deadline of the last dial and no old
        // socket may remain.
        cancel(cancelRedial);
        cancel(cancelDialDeadline);
        dropSocket();
        const std::uint64_t generation = ++dialGeneration;
        joinedThisDial = false;
        // The token joins an existing query or starts one: "/rtc" is followed by "?access_token=",
        // "/x?a=1" by "&access_token=". The resume key then always follows with "&".
        std::string path = address.path +
                           (address.path.find('?') == std::string::npos ? "?" : "&") +
                           "access_token=" + token;
        if (!resumeKey.empty())
            path += "&resume=" + resumeKey;
        auto connection = TCPClientConnection::make(*queue, {address.host, address.port}, {});
        std::weak_ptr<Impl> weak = weak_from_this();
        WSClientConnection::Handlers handlers;
        // Handlers compare the generation, so a message or close from an earlier socket cannot be
        // taken for one of this dial.
        handlers.onText = [weak, generation](std::string text) {
            if (auto self = weak.lock(); self && self->dialGeneration == generation)
                self->received(text);
        };
        handlers.onClosed = [weak, generation](std::string reason) {
            if (auto self = weak.lock(); self && self->dialGeneration == generation)
                self->socketClosed(reason);
        };
        socket = std::make_shared<WSClientConnection>(
            connection, address.host, path, std::string(subprotocol), std::move(handlers));
        socket->start();
        const double timeout = options.socketConnectTimeout;
        // The deadline runs until the join message, not just until the socket opens, so a server
        // that accepts the connection but stays silent also counts as a failed dial.
        cancelDialDeadline = after(timeout, [generation, timeout](Impl& self) {
            self.cancelDialDeadline = nullptr;
            if (self.dialGeneration == generation && !self.joinedThisDial)
                self.dialFailed("no answer from the room within " + formatSeconds(timeout));
        });
    }

    static std::string formatSeconds(double seconds) {
        char text[32];
        // %g drops trailing zeros: 5.0 reads "5 s" and 0.5 reads "0.5 s".
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }

    void dropSocket() {
        if (socket) {
            // The generation moves before the cancel, so a close event the cancel may cause is
            // already out of date and does not start a reconnection.
            ++dialGeneration;
            socket->cancel();
            socket.reset();
        }
    }

    void socketClosed(const std::string& reason) {
        socket.reset();
        // Before the join the close decides the dial. After it, only a connected session is
        // treated as dropped, so a close during an orderly end starts nothing.
        if (!joinedThisDial) {
            dialFailed(reason);
            return;
        }
        if (state == RoomConnectionState::connected)
            dropped(reason);
    }

    // Ends the current dial for any cause: refusal, close or timeout. A first connection is not
    // retried and answers its caller; a reconnection is tried again unless the refusal is final.
    // In other states the failure has no one to tell.
    void dialFailed(const std::string& reason) {
        cancel(cancelDialDeadline);
        dropSocket();
        if (state == RoomConnectionState::connecting) {
            // The session is cleared before the completion runs, so the caller already finds the
            // client disconnected.
            endSession();
            if (auto completion = std::exchange(pendingConnect, nullptr))
                completion(std::unexpected(errorOf("could not connect to the room: " + reason)));
            return;
        }
        if (state != RoomConnectionState::reconnecting)
            return;
        if (isFinalRefusal(reason)) {
            Log::livekit.error("[FrontRoomClient] the room refused the session's resumption: {}",
                               reason);
            endSession();
            return;
        }
        // Kept for the message that is logged when the attempts run out.
        lastDropReason = reason;
        scheduleReconnect();
    }

    void dropped(const std::string& reason) {
        Log::livekit.info("[FrontRoomClient] signalling lost ({}); reconnecting", reason);
        // Only signalling is lost here. Subscriptions and their peers stay in place, and joined
        // decides after the next dial whether they can be kept.
        cancel(cancelPing);
        lastDropReason = reason;
        reconnectAttempt = 0;
        setState(RoomConnectionState::reconnecting);
        scheduleReconnect();
    }

    void scheduleReconnect() {
        // Counts dials since the signalling loss: with a limit of 3, three dials are made and the
        // next call ends the session. A limit of 0 ends it at once.
        if (reconnectAttempt >= options.reconnectAttempts) {
            Log::livekit.error("[FrontRoomClient] gave up reconnecting after {} attempts: {}",
                               reconnectAttempt, lastDropReason);
            endSession();
            return;
        }
        // The wait doubles up to the cap. With a base of 1 s and a cap of 5 s the waits are 1, 2,
        // 4, 5 and 5 s. The power uses the count before it is raised, so the first wait is the
        // base itself.
        const double delay =
            std::min(options.reconnectAttemptDelay * std::pow(2.0, reconnectAttempt),
                     options.reconnectMaxDelay);
        ++reconnectAttempt;
        cancelRedial = after(delay, [](Impl& self) {
            self.cancelRedial = nullptr;
            // The session may have ended while the timer waited, and then no dial must follow.
            if (self.state == RoomConnectionState::reconnecting)
                self.dial();
        });
    }

    // Back to disconnected: the socket, the timers and every subscription go, without events
    // per track (the state change says it all).
    void endSession() {
        cancel(cancelDialDeadline);
        cancel(cancelRedial);
        cancel(cancelPing);
        cancel(cancelAdaptive);
        dropSocket();
        // The map is emptied before the subscriptions are closed, because closing calls
        // completions and these should find none of the old entries.
        for (auto& [sid, subscription] : std::exchange(subscriptions, {}))
            closeSubscription(*subscription, "the room connection ended");
        ridToTrack.clear();
        {
            std::lock_guard lock(mutex);
            participants.clear();
        }
        resumeKey.clear();
        // Comes last, so a delegate that reacts to the change sees no participants and no
        // subscriptions left over.
        setState(RoomConnectionState::disconnected);
    }

    void disconnect(std::function<void()> completion) {
        if (state != RoomConnectionState::disconnected) {
            setState(RoomConnectionState::disconnecting);
            // An open socket says goodbye and closes in order. It is let go here by hand, with the
            // generation raised as in dropSocket, because dropSocket in endSession would cancel it
            // instead. A socket that is not open yet is left to endSession.
            if (socket && socket->isOpen()) {
                send({{"type", "leave"}});
                socket->close(1000, "");
                socket.reset();
                ++dialGeneration;
            }
            endSession();
            // A connect still waiting is answered with an error, so a disconnect during the dial
            // does not leave its caller hanging.
            if (auto pending = std::exchange(pendingConnect, nullptr))
                pending(std::unexpected(errorOf("the connection was cancelled")));
        }
        // Also called when there was nothing to disconnect.
        if (completion)
            completion();
    }

    // The end of the client, called from its destructor. It does the work of endSession without
    // telling the delegate: the state is assigned directly and no setState is called. Waiting
    // completions still get an error, and the flag refuses any later connect.
    void shutdown() {
        shutDown = true;
        if (socket && socket->isOpen()) {
            send({{"type", "leave"}});
            socket->close(1000, "");
        }
        socket.reset();
        ++dialGeneration;
        cancel(cancelDialDeadline);
        cancel(cancelRedial);
        cancel(cancelPing);
        cancel(cancelAdaptive);
        for (auto& [sid, subscription] : std::exchange(subscriptions, {}))
            closeSubscription(*subscription, "the room client was closed");
        if (auto pending = std::exchange(pendingConnect, nullptr))
            pending(std::unexpected(errorOf("the room client was closed")));
        state = RoomConnectionState::disconnected;
    }

    // --- Messages ---

    void received(const std::string& text) {
        // Any text proves the connection alive, even one that does not parse, so the silence check
        // counts from here.
        lastInbound = std::chrono::steady_clock::now();
        // Parses without exceptions: broken text gives a discarded value, which is not an object
        // and is ignored below.
        const json message = json::parse(text, nullptr, false);
        if (!message.is_object())
            return;
        const std::string type = stringField(message, "type");
        // Before the join only a join, a leave or an error has a meaning; the last two fail the
        // dial with the reason or message they carry. Anything else is ignored, since there is no
        // participant list yet to apply it to.
        if (!joinedThisDial) {
            if (type == "join")
                joined(message);
            else if (type == "leave" || type == "error")
                dialFailed(stringField(message, type == "leave" ? "reason" : "message"));
            return;
        }
        // Messages of a running session go to one handler by type. Unknown types match no branch
        // and are ignored, so the front may send new ones.
        if (type == "participant-joined")
            participantJoined(message.value("participant", json::object()));
        else if (type == "participant-left")
            participantLeft(message.value("participant", json::object()));
        else if (type == "track-published")
            trackPublished(message);
        else if (type == "track-unpublished")
            trackUnpublished(stringField(message, "participantSid"),
                             stringField(message, "trackSid"));
        else if (type == "track-muted")
            trackMuted(message);
        else if (type == "participant-metadata")
            metadataChanged(message);
        else if (type == "subscribe-offer")
            subscribeOffer(stringField(message, "trackSid"), stringField(message, "sdp"));
        else if (type == "subscribed")
            frontSubscribed(stringField(message, "trackSid"));
        else if (type == "trickle")
            remoteCandidate(stringField(message, "trackSid"), message.value("candidate", json()));
        else if (type == "subscription-failed")
            failSubscription(stringField(message, "trackSid"), stringField(message, "message"));
        else if (type == "unsubscribed" && stringField(message, "reason") != "requested")
            // Ours ("requested") ended here already; a new subscription may stand in its place.
            dropSubscription(stringField(message, "trackSid"), true);
        else if (type == "data")
            dataReceived(message);
        else if (type == "error")
            refused(message);
        else if (type == "leave")
            left(stringField(message, "reason"));
    }

    // Completes a dial, first or repeated. The first connection takes the participant list as it
    // is; a reconnection compares it with the known one, so the delegate hears only what changed.
    void joined(const json& message) {
        joinedThisDial = true;
        cancel(cancelDialDeadline);
        // Replaced on each join, so the next redial uses the key of the latest one.
        resumeKey = stringField(message, "resumeKey");
        selfSid = stringField(message.value("participant", json::object()), "sid");
        // The interval is at least 1 s and the timeout at least the interval: values of 0.2 and
        // 0.5 both become 1. Fields that are missing or not numbers leave the values in use.
        if (auto interval = message.find("pingInterval");
            interval != message.end() && interval->is_number())
            pingInterval = std::max(1.0, interval->get<double>());
        if (auto timeout = message.find("pingTimeout");
            timeout != message.end() && timeout->is_number())
            pingTimeout = std::max(pingInterval, timeout->get<double>());
        const bool resumed = message.value("resumed", false);
        std::map<std::string, RemoteParticipantSnapshot> now;
        if (auto list = message.find("participants"); list != message.end() && list->is_array()) {
            for (const auto& entry : *list) {
                if (!entry.is_object())
                    continue;
                auto participant = participantFrom(entry);
                now[participant.sid] = std::move(participant);
            }
        }
        // A successful join gives the next loss its full number of attempts.
        reconnectAttempt = 0;
        armPing();
        if (state == RoomConnectionState::connecting) {
            {
                std::lock_guard lock(mutex);
                // Those already present get no event of their own. The list is stored before the
                // state changes, so a delegate told of the connection can read them with
                // remoteParticipants().
                participants = std::move(now);
            }
            setState(RoomConnectionState::connected);
            if (auto completion = std::exchange(pendingConnect, nullptr))
                completion({});
            return;
        }
        // Reconnected: a session the front did not keep lost its subscriptions there.
        if (!resumed) {
            // The ids are copied first, because dropSubscription erases from the map this loop
            // would be walking.
            std::vector<std::string> sids;
            for (const auto& [sid, subscription] : subscriptions)
                sids.push_back(sid);
            for (const auto& sid : sids)
                dropSubscription(sid, true);
        }
        // Runs before the state becomes connected, so the list is current when the delegate hears
        // of it. A subscribe that a delegate requests from one of these events is posted to the
        // queue and so runs after the state change.
        reconcile(std::move(now));
        setState(RoomConnectionState::connected);
    }

    // What changed while the socket was away, as the events that would have said it.
    void reconcile(std::map<std::string, RemoteParticipantSnapshot> now) {
        // Copied under the lock and handled after it, since participantLeft takes the same mutex.
        std::vector<RemoteParticipantSnapshot> gone;
        {
            std::lock_guard lock(mutex);
            for (const auto& [sid, participant] : participants) {
                if (!now.contains(sid))
                    gone.push_back(participant);
            }
        }
        for (const auto& participant : gone)
            participantLeft(json{{"sid", participant.sid}});
        for (auto& [sid, participant] : now) {
            // Someone new goes through addParticipant with all publications. For a known one with
            // tracks A and B that now has B and C, A is reported unpublished, C published, and B
            // is left as it was.
            std::optional<RemoteParticipantSnapshot> known = snapshotOf(sid);
            if (!known) {
                addParticipant(participant);
                continue;
            }
            for (const auto& publication : known->publications) {
                const bool kept = std::ranges::any_of(participant.publications, [&](const auto& p) {
                    return p.sid == publication.sid;
                });
                if (!kept)
                    trackUnpublished(sid, publication.sid);
            }
            for (const auto& publication : participant.publications) {
                const bool knownPublication = std::ranges::any_of(
                    known->publications, [&](const auto& p) { return p.sid == publication.sid; });
                if (!knownPublication)
                    addPublication(sid, publication);
            }
        }
    }

    void armPing() {
        cancel(cancelPing);
        // Gives a fresh connection the whole timeout before it can be called silent.
        lastInbound = std::chrono::steady_clock::now();
        cancelPing = after(pingInterval, [](Impl& self) {
            self.cancelPing = nullptr;
            if (self.state != RoomConnectionState::connected)
                return;
            const double silent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - self.lastInbound)
                    .count();
            if (silent >= self.pingTimeout) {
                // The socket is given up before the loss is handled, so its own close cannot be
                // reported as a second one.
                self.dropSocket();
                self.dropped("no answer from the room for " + formatSeconds(self.pingTimeout));
                return;
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            self.send({{"type", "ping"}, {"ts", ms}});
            // Arming again sets the time of the last message to now, so the real one is put back
            // afterwards. Otherwise the silence would never exceed one interval. With 5 and 15 s,
            // pings go out after 5 and 10 s of silence and the third check, at 15 s, drops the
            // connection.
            const auto inbound = self.lastInbound;
            self.armPing();
            self.lastInbound = inbound;
        });
    }

    std::optional<RemoteParticipantSnapshot> snapshotOf(const std::string& participantSid) const {
        // Hands out a copy, so callers can use it and call the delegate without holding the mutex.
        std::lock_guard lock(mutex);
        auto found = participants.find(participantSid);
        if (found == participants.end())
            return std::nullopt;
        return found->second;
    }

    // The participant that holds a publication, and the publication, as they are now.
    std::optional<std::pair<RemoteParticipantSnapshot, RemoteTrackPublication>> owning(
        const std::string& trackSid) const {
        // Both parts are copies. Later changes to the list do not show in them, and a caller that
        // marks the publication must update its copies as well.
        std::lock_guard lock(mutex);
        for (const auto& [sid, participant] : participants) {
            for (const auto& publication : participant.publications) {
                if (publication.sid == trackSid)
                    return std::pair(participant, publication);
            }
        }
        return std::nullopt;
    }

    void markSubscribed(const std::string& trackSid, bool subscribed) {
        // Does nothing when the publication is already gone, so the ending paths need not check
        // first.
        std::lock_guard lock(mutex);
        for (auto& [sid, participant] : participants) {
            for (auto& publication : participant.publications) {
                if (publication.sid == trackSid)
                    publication.isSubscribed = subscribed;
            }
        }
    }

    void addParticipant(RemoteParticipantSnapshot participant) {
        // The front may list this client among the participants; it and entries without an id are
        // left out.
        if (participant.sid.empty() || participant.sid == selfSid)
            return;
        // The publications are taken off and added one by one, so the delegate hears of the
        // participant first, still without tracks, and then of each track.
        auto publications = std::move(participant.publications);
        participant.publications.clear();
        {
            std::lock_guard lock(mutex);
            participants[participant.sid] = participant;
        }
        if (auto target = currentDelegate())
            target->participantConnected(participant);
        for (const auto& publication : publications)
            addPublication(participant.sid, publication);
    }

    void participantJoined(const json& entry) { addParticipant(participantFrom(entry)); }

    void participantLeft(const json& entry) {
        const std::string sid = stringField(entry, "sid");
        auto known = snapshotOf(sid);
        if (!known)
            return;
        // Subscriptions end while the participant is still listed, because dropSubscription looks
        // up the owner to name it in its event.
        for (const auto& publication : known->publications)
            dropSubscription(publication.sid, true);
        // Read again, so that the snapshot in the event shows the tracks as no longer subscribed.
        known = snapshotOf(sid);
        {
            std::lock_guard lock(mutex);
            participants.erase(sid);
        }
        if (auto target = currentDelegate(); target && known)
            target->participantDisconnected(*known);
    }

    void addPublication(const std::string& participantSid, RemoteTrackPublication publication) {
        std::optional<RemoteParticipantSnapshot> snapshot;
        {
            std::lock_guard lock(mutex);
            auto found = participants.find(participantSid);
            // A publication of an unknown participant is ignored; there is no entry to hold it.
            if (found == participants.end())
                return;
            auto& publications = found->second.publications;
            // A publication announced again replaces the old entry instead of standing twice in
            // the list.
            std::erase_if(publications, [&](const auto& p) { return p.sid == publication.sid; });
            publications.push_back(publication);
            snapshot = found->second;
        }
        if (auto target = currentDelegate())
            target->trackPublished(*snapshot, publication);
    }

    void trackPublished(const json& message) {
        const auto entry = message.value("publication", json::object());
        if (!entry.is_object())
            return;
        addPublication(stringField(message, "participantSid"), publicationFrom(entry));
    }

    void trackUnpublished(const std::string& participantSid, const std::string& trackSid) {
        // Ending the subscription first lets the delegate hear of the unsubscribe before the
        // unpublish, and the owner can still be found for it.
        dropSubscription(trackSid, true);
        std::optional<RemoteParticipantSnapshot> snapshot;
        std::optional<RemoteTrackPublication> removed;
        {
            std::lock_guard lock(mutex);
            auto found = participants.find(participantSid);
            if (found == participants.end())
                return;
            auto& publications = found->second.publications;
            auto at = std::find_if(publications.begin(), publications.end(),
                                   [&](const auto& p) { return p.sid == trackSid; });
            if (at == publications.end())
                return;
            // Copied before the erase for the event; the snapshot is taken after it and no longer
            // holds the track.
            removed = *at;
            publications.erase(at);
            snapshot = found->second;
        }
        if (auto target = currentDelegate())
            target->trackUnpublished(*snapshot, *removed);
    }

    void trackMuted(const json& message) {
        const std::string trackSid = stringField(message, "trackSid");
        const bool muted = message.value("muted", false);
        std::optional<std::pair<RemoteParticipantSnapshot, RemoteTrackPublication>> changed;
        {
            std::lock_guard lock(mutex);
            auto found = participants.find(stringField(message, "participantSid"));
            if (found == participants.end())
                return;
            for (auto& publication : found->second.publications) {
                if (publication.sid == trackSid) {
                    publication.isMuted = muted;
                    // Copied after the flag is set, so the participant and the publication in the
                    // event both show the new value. An unknown track leaves this empty and causes
                    // no event.
                    changed = std::pair(found->second, publication);
                }
            }
        }
        if (auto target = currentDelegate(); target && changed)
            target->trackMuteChanged(changed->first, changed->second, muted);
    }

    void metadataChanged(const json& message) {
        std::optional<RemoteParticipantSnapshot> snapshot;
        std::optional<std::string> metadata;
        if (auto value = message.find("metadata"); value != message.end() && value->is_string())
            metadata = value->get<std::string>();
        {
            std::lock_guard lock(mutex);
            auto found = participants.find(stringField(message, "participantSid"));
            if (found == participants.end())
                return;
            // A null or missing value clears what was stored, and the delegate is told of none.
            found->second.metadata = metadata;
            snapshot = found->second;
        }
        if (auto target = currentDelegate())
            target->participantMetadataChanged(*snapshot, metadata);
    }

    void dataReceived(const json& message) {
        const std::string payload = stringField(message, "payload");
        const auto from = message.value("from", json::object());
        const auto sender =
            from.is_object() ? optionalIdentity(stringField(from, "identity")) : std::nullopt;
        if (auto target = currentDelegate())
            target->dataReceived(std::vector<std::uint8_t>(payload.begin(), payload.end()),
                                 stringField(message, "topic"), sender);
    }

    void refused(const json& message) {
        std::string rid;
        // The id may come back as a string or a number. dump turns the number 7 into "7", which
        // matches the key made by to_string.
        if (auto value = message.find("rid"); value != message.end() && !value->is_null())
            rid = value->is_string() ? value->get<std::string>() : value->dump();
        const std::string text = stringField(message, "message");
        if (auto found = ridToTrack.find(rid); found != ridToTrack.end()) {
            // Copied, because the erase that follows destroys the entry it comes from.
            const std::string trackSid = found->second;
            ridToTrack.erase(found);
            failSubscription(trackSid, text);
            return;
        }
        Log::livekit.info("[FrontRoomClient] the room answered an error: {} {}",
                          stringField(message, "code"), text);
    }

    void left(const std::string& reason) {
        Log::livekit.info("[FrontRoomClient] the room ended the session: {}", reason);
        // The front ended the session on purpose, so no reconnection is tried.
        endSession();
    }

    // --- Subscriptions ---

    void setSubscribed(const std::string& trackSid, bool subscribed, Completion completion) {
        if (!subscribed) {
            if (auto current = subscription(trackSid)) {
                // A subscription still waiting for the peers' elements was not announced to the
                // front, so there is nothing to take back there.
                if (current->asked)
                    send({{"type", "unsubscribe"}, {"trackSid", trackSid}});
                // No event, since the caller asked for this itself. Completions of a subscribe
                // still in progress fail here, while the unsubscribe succeeds even when there was
                // no subscription.
                dropSubscription(trackSid, false);
            }
            completion({});
            return;
        }
        if (state != RoomConnectionState::connected) {
            completion(std::unexpected(errorOf("subscription failed: not connected to the room")));
            return;
        }
        // A second subscribe does not ask the front again: it succeeds at once when the track is
        // running, else it waits for the same outcome as the first.
        if (auto found = subscriptions.find(trackSid); found != subscriptions.end()) {
            if (found->second->announced)
                completion({});
            else
                found->second->completions.push_back(std::move(completion));
            return;
        }
        if (!owning(trackSid)) {
            completion(std::unexpected(errorOf("subscription failed: no publication " + trackSid)));
            return;
        }
        std::vector<Completion> completions;
        completions.push_back(std::move(completion));
        askFront(trackSid, std::move(completions), false);
    }

    // A new subscription of the publication, asked of the front once the peers' elements are
    // prepared (the first subscriber of a process would wait seconds for them on a busy machine,
    // with the other side long ready).
    void askFront(const std::string& trackSid, std::vector<Completion> completions,
                  bool askedAgain) {
        auto subscription = std::make_shared<Subscription>();
        subscription->askedAgain = askedAgain;
        subscription->serial = nextSerial++;
        subscription->trackSid = trackSid;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The callback runs on whichever thread switches reporting, so it posts to the queue. It
        // looks the track up again by id there, since the subscription may have ended meanwhile.
        subscription->track = std::make_shared<FrontVideoTrack>(trackSid, [weak, trackSid](bool) {
            if (auto self = weak.lock())
                self->onQueue([trackSid](Impl& impl) { impl.applyReporting(trackSid); });
        });
        subscription->completions = std::move(completions);
        subscription->requestedSize = initialStreamSize;
        // Entered before it is asked, so that repeated calls join it and preparedPeers finds it.
        subscriptions[trackSid] = subscription;
        if (peersPrepared) {
            ask(*subscription);
            return;
        }
        // One callback serves all subscriptions that gather while the elements are being prepared.
        if (std::exchange(waitingForPeers, true))
            return;
        // May run on another thread, or at once on this one; posting to the queue makes both cases
        // alike.
        auto prepared = [weak] {
            if (auto self = weak.lock())
                self->onQueue([](Impl& impl) { impl.preparedPeers(); });
        };
        if (configuration.whenPeersPrepared)
            configuration.whenPeersPrepared(std::move(prepared));
        else
            PeerPreparation::shared().whenPrepared(std::move(prepared));
    }

    void preparedPeers() {
        peersPrepared = true;
        // Gathered before any is asked, so the map is not being walked while messages are sent.
        // Those cancelled in the meantime have left the map and are not asked.
        std::vector<std::shared_ptr<Subscription>> waiting;
        for (const auto& [sid, subscription] : subscriptions) {
            if (!subscription->asked)
                waiting.push_back(subscription);
        }
        for (const auto& subscription : waiting)
            ask(*subscription);
    }

    void ask(Subscription& sub) {
        sub.asked = true;
        const std::string rid = std::to_string(nextRid++);
        // Stays until the offer arrives or the subscription ends, so a refusal that names this id
        // finds its track.
        ridToTrack[rid] = sub.trackSid;
        send({{"type", "subscribe"},
              {"rid", rid},
              {"trackSid", sub.trackSid},
              {"width", initialStreamSize.width},
              {"height", initialStreamSize.height}});
        armDeadline(sub);
    }

    // The subscription fails when its connection is not up in time, counted from its last step
    // that the other side answers (the ask, then the answer); the first such is asked once more
    // (a connectivity check lost on a starved machine leaves the media server's agent waiting
    // for good).
    void armDeadline(Subscription& sub) {
        // Arming again replaces the running deadline, which is how the answer restarts the time.
        cancel(sub.cancelDeadline);
        const double timeout = options.primaryTransportConnectTimeout;
        const auto serial = sub.serial;
        sub.cancelDeadline = after(timeout, [trackSid = sub.trackSid, serial, timeout](Impl& self) {
            // The track may have been dropped and subscribed again since; the serial keeps an old
            // deadline from failing the new subscription.
            auto found = self.subscriptions.find(trackSid);
            if (found == self.subscriptions.end() || found->second->serial != serial)
                return;
            found->second->cancelDeadline = nullptr;
            // Asked again only when the front had started the subscription and just the media is
            // missing. Without the front's word, or on the second try, it fails.
            if (!found->second->askedAgain && found->second->frontSubscribed) {
                self.askAgain(trackSid, timeout);
                return;
            }
            self.failSubscription(trackSid,
                                  "the connection was not up within " + formatSeconds(timeout));
        });
    }

    void askAgain(const std::string& trackSid, double timeout) {
        auto current = takeSubscription(trackSid);
        if (!current)
            return;
        // Taken out before closing, because closeSubscription would fail them. They move to the
        // new subscription, so callers see one longer wait and not an error.
        auto completions = std::exchange(current->completions, {});
        send({{"type", "unsubscribe"}, {"trackSid", trackSid}});
        closeSubscription(*current, "subscription asked again");
        Log::livekit.info(
            "[FrontRoomClient] the connection for {} was not up within {}; asking "
            "again",
            trackSid, formatSeconds(timeout));
        askFront(trackSid, std::move(completions), true);
    }

    std::shared_ptr<Subscription> subscription(const std::string& trackSid) {
        auto found = subscriptions.find(trackSid);
        return found == subscriptions.end() ? nullptr : found->second;
    }

    // The subscription, no longer kept nor reached by its rid; none when there is none.
    std::shared_ptr<Subscription> takeSubscription(const std::string& trackSid) {
        auto current = subscription(trackSid);
        if (!current)
            return nullptr;
        // Removed before anything else happens to it. A second failure or drop that arrives while
        // it is being ended finds nothing and returns.
        subscriptions.erase(trackSid);
        std::erase_if(ridToTrack, [&](const auto& entry) { return entry.second == trackSid; });
        return current;
    }

    void subscribeOffer(const std::string& trackSid, const std::string& sdp) {
        auto current = subscription(trackSid);
        // A subscription has one peer, so a further offer for it is ignored, as is an offer for
        // one that has ended.
        if (!current || current->peer)
            return;
        // The offer answers the request; an error that names its id later no longer touches the
        // subscription.
        std::erase_if(ridToTrack, [&](const auto& entry) { return entry.second == trackSid; });
        const auto serial = current->serial;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Wraps what the peer reports: it moves to the queue and runs only if the same
        // subscription still stands. As the work is posted, a peer is not closed from inside its
        // own callback.
        auto onEvent = [weak, trackSid, serial](auto body) {
            if (auto self = weak.lock()) {
                self->onQueue([trackSid, serial, body = std::move(body)](Impl& impl) mutable {
                    auto found = impl.subscription(trackSid);
                    if (found && found->serial == serial)
                        body(impl, *found);
                });
            }
        };
        WebRTCSubscriber::Callbacks callbacks;
        // Frames skip the queue and go straight to the track on the decoder's thread. The weak
        // pointer keeps the peer from holding the track alive.
        std::weak_ptr<FrontVideoTrack> track = current->track;
        callbacks.onFrame = [track](const WebRTCFrame& frame) {
            if (auto target = track.lock())
                target->render(frame);
        };
        callbacks.onCandidate = [onEvent](unsigned mline, const std::string& candidate) {
            onEvent([mline, candidate](Impl& impl, Subscription& sub) {
                // An empty candidate marks the end of the local ones and is sent as null. Others
                // carry the line index, and the mid as well when the offer named one for that
                // line.
                json value = nullptr;
                if (!candidate.empty()) {
                    value = {{"candidate", candidate}, {"sdpMLineIndex", mline}};
                    if (mline < sub.mids.size())
                        value["sdpMid"] = sub.mids[mline];
                }
                impl.send({{"type", "trickle"}, {"trackSid", sub.trackSid}, {"candidate", value}});
            });
        };
        callbacks.onState = [onEvent](WebRTCSubscriber::State peerState,
                                      const std::string& reason) {
            onEvent([peerState, reason](Impl& impl, Subscription& sub) {
                impl.peerStateChanged(sub, peerState, reason);
            });
        };
        auto made = WebRTCSubscriber::make(std::move(callbacks));
        if (!made) {
            failSubscription(trackSid, made.error());
            return;
        }
        current->peer = std::move(*made);
        // Set before answering. Candidate events wait on the queue until this method is done, so
        // they find the list filled.
        current->mids = midsOf(sdp);
        current->peer->answer(sdp, [onEvent](std::expected<std::string, std::string> answer) {
            onEvent([answer](Impl& impl, Subscription& sub) {
                if (!answer) {
                    impl.failSubscription(sub.trackSid, answer.error());
                    return;
                }
                impl.send(
                    {{"type", "subscribe-answer"}, {"trackSid", sub.trackSid}, {"sdp", *answer}});
                // The time starts anew from the answer, unless the subscription was announced
                // already and needs no deadline.
                if (!sub.announced)
                    impl.armDeadline(sub);
            });
        });
    }

    // The media server's candidate for a subscription's peer; the end of candidates needs
    // nothing.
    void remoteCandidate(const std::string& trackSid, const json& candidate) {
        auto current = subscription(trackSid);
        if (!current || !current->peer || !candidate.is_object())
            return;
        const std::string text = stringField(candidate, "candidate");
        if (text.empty())
            return;
        unsigned mline = 0;
        if (const auto index = candidate.find("sdpMLineIndex");
            index != candidate.end() && index->is_number_unsigned()) {
            mline = index->get<unsigned>();
        } else if (const auto mid =
                       std::ranges::find(current->mids, stringField(candidate, "sdpMid"));
                   mid != current->mids.end()) {
            mline = unsigned(mid - current->mids.begin());
        }
        current->peer->addRemoteCandidate(mline, text);
    }

    void peerStateChanged(Subscription& sub, WebRTCSubscriber::State peerState,
                          const std::string& reason) {
        // The peer's connection is one of the two conditions for announcing; states not handled
        // here change nothing.
        if (peerState == WebRTCSubscriber::State::connected) {
            sub.mediaUp = true;
            maybeAnnounce(sub.trackSid);
            return;
        }
        if (peerState == WebRTCSubscriber::State::failed ||
            peerState == WebRTCSubscriber::State::closed) {
            // Before the announcement this is a failed subscribe, so the waiting callers get the
            // reason.
            if (!sub.announced) {
                failSubscription(sub.trackSid, reason);
                return;
            }
            // The media went away under a running subscription: it ends here and at the front.
            const std::string trackSid = sub.trackSid;
            send({{"type", "unsubscribe"}, {"trackSid", trackSid}});
            dropSubscription(trackSid, true);
        }
    }

    void frontSubscribed(const std::string& trackSid) {
        if (auto current = subscription(trackSid)) {
            current->frontSubscribed = true;
            maybeAnnounce(trackSid);
        }
    }

    void maybeAnnounce(const std::string& trackSid) {
        auto current = subscription(trackSid);
        // Called from both sides, the front's word and the peer's connection, which may come in
        // either order. The first call returns here and the second one announces; later ones find
        // it done.
        if (!current || current->announced || !current->frontSubscribed || !current->mediaUp)
            return;
        auto owner = owning(trackSid);
        // The publication can vanish while the connection is being made, and there is then no
        // owner to name in the event.
        if (!owner) {
            failSubscription(trackSid, "the publication is gone");
            return;
        }
        current->announced = true;
        cancel(current->cancelDeadline);
        markSubscribed(trackSid, true);
        // The owner was copied before the list was marked, so the copies for the event are marked
        // by hand.
        owner->second.isSubscribed = true;
        for (auto& participant : owner->first.publications) {
            if (participant.sid == trackSid)
                participant.isSubscribed = true;
        }
        applyReporting(trackSid);
        // Starts the size check with the first running track; it does nothing while the timer is
        // armed.
        armAdaptive();
        if (auto target = currentDelegate())
            target->trackSubscribed(owner->first, owner->second, current->track);
        // The delegate has received the track before the completions run, so a caller can rely on
        // it there.
        for (auto& completion : std::exchange(current->completions, {}))
            completion({});
    }

    void failSubscription(const std::string& trackSid, const std::string& reason) {
        auto current = takeSubscription(trackSid);
        if (!current)
            return;
        // The front is told only when it had started the subscription; a refused one has nothing
        // to end there.
        if (current->frontSubscribed)
            send({{"type", "unsubscribe"}, {"trackSid", trackSid}});
        closeSubscription(*current, "subscription failed: " + reason);
        markSubscribed(trackSid, false);
        Log::livekit.error("[FrontRoomClient] subscription failed for {}: {}", trackSid, reason);
        if (auto target = currentDelegate()) {
            // Looked up after marking, so the snapshot shows the track as not subscribed. If the
            // publication is gone, only the completions carry the failure.
            if (auto owner = owning(trackSid))
                target->trackSubscriptionFailed(owner->first, trackSid,
                                                errorOf("subscription failed: " + reason));
        }
    }

    // Ends a subscription here; the events say so when it had been announced.
    void dropSubscription(const std::string& trackSid, bool notify) {
        auto current = takeSubscription(trackSid);
        if (!current)
            return;
        // Decides on the event: the delegate hears of an end only when it had heard of the start.
        // One that was still being set up tells its waiting callers instead.
        const bool wasAnnounced = current->announced;
        closeSubscription(*current, "subscription failed: unsubscribed");
        markSubscribed(trackSid, false);
        if (!notify || !wasAnnounced)
            return;
        if (auto target = currentDelegate()) {
            if (auto owner = owning(trackSid))
                target->trackUnsubscribed(owner->first, owner->second, current->track);
        }
    }

    // Stops the peer (no frame comes once it returns) and fails what still waits.
    void closeSubscription(Subscription& sub, const std::string& reason) {
        // The deadline goes first, so it cannot fire for a closed subscription. Completions come
        // last, when the peer is already gone.
        cancel(sub.cancelDeadline);
        if (sub.peer) {
            sub.peer->close();
            sub.peer.reset();
        }
        for (auto& completion : std::exchange(sub.completions, {}))
            completion(std::unexpected(errorOf(reason)));
    }

    void applyReporting(const std::string& trackSid) {
        auto current = subscription(trackSid);
        // Without a peer there is nothing to switch yet; maybeAnnounce calls this again, so a
        // setting made early still takes effect.
        if (!current || !current->peer)
            return;
        if (!current->track->isReporting()) {
            // A null handler turns the peer's reports off.
            current->peer->setStatsReporting(configuration.statisticsInterval, nullptr);
            return;
        }
        std::weak_ptr<FrontVideoTrack> track = current->track;
        current->peer->setStatsReporting(
            configuration.statisticsInterval, [track, trackSid](const WebRTCStats& stats) {
                if (auto target = track.lock())
                    target->report(trackStatisticsFrom(stats, trackSid));
            });
    }

    // The layer each subscription asks for follows its renderers' asked size (simulcast only).
    void armAdaptive() {
        // One timer serves all subscriptions, and none is armed when the client was made without
        // adaptive streaming.
        if (cancelAdaptive || !configuration.options.adaptiveStream)
            return;
        cancelAdaptive = after(configuration.adaptiveStreamInterval, [](Impl& self) {
            self.cancelAdaptive = nullptr;
            bool any = false;
            for (auto& [sid, sub] : self.subscriptions) {
                if (!sub->announced)
                    continue;
                // Set before the simulcast check, so the timer keeps running for any announced
                // track. Once none is left it stops, and the next announcement starts it again.
                any = true;
                auto owner = self.owning(sid);
                if (!owner || !owner->second.isSimulcast)
                    continue;
                const auto asked = sub->track->askedSize();
                // No adaptive renderer, or the same size as last time, sends nothing. The first
                // comparison is with the initial size that went out in the subscribe message.
                if (!asked || asked == sub->requestedSize)
                    continue;
                sub->requestedSize = asked;
                self.send({{"type", "update-subscription"},
                           {"trackSid", sid},
                           {"width", asked->width},
                           {"height", asked->height}});
            }
            if (any)
                self.armAdaptive();
        });
    }

    void publishData(std::vector<std::uint8_t> bytes, const RoomDataPublishOptions& with,
                     Completion completion) {
        if (state != RoomConnectionState::connected) {
            completion(std::unexpected(errorOf("not connected to the room")));
            return;
        }
        // The bytes travel as a JSON string, so the payload should be UTF-8 text; send replaces
        // sequences that are not valid.
        json message = {{"type", "data"},
                        {"topic", with.topic},
                        {"payload", std::string(bytes.begin(), bytes.end())},
                        {"destinations", with.destinationIdentities},
                        {"reliable", with.reliable}};
        if (!send(message)) {
            completion(std::unexpected(errorOf("the room connection is not open")));
            return;
        }
        // Success means the message was handed to the socket. It does not confirm that a
        // destination received it.
        completion({});
    }
};

FrontRoomClient::FrontRoomClient() : FrontRoomClient(Configuration()) {}

FrontRoomClient::FrontRoomClient(Configuration configuration)
    : impl_(std::make_shared<Impl>(std::move(configuration))) {
    // Starts the slow preparation at once and does not wait for it, so it may be finished by the
    // first subscribe.
    preparePeers();
}

FrontRoomClient::~FrontRoomClient() {
    IOQueue& queue = *impl_->queue;
    // The local pointer holds Impl, and with it the queue, until the shutdown is finished.
    std::shared_ptr<Impl> impl = impl_;
    // On the queue's own thread the shutdown runs directly, since draining would wait for the very
    // task that is running. From any other thread it is posted and waited for, so the sockets and
    // peers are closed when the destructor returns.
    if (queue.isCurrentThread()) {
        impl->shutdown();
        return;
    }
    queue.async([impl] { impl->shutdown(); });
    queue.drain();
}

RoomClientFactory FrontRoomClient::factory() {
    // Begins when the factory is made, which can be well before the first client.
    preparePeers();
    return [](const RoomClientOptions& options) -> std::unique_ptr<RoomClient> {
        Configuration configuration;
        configuration.options = options;
        return std::make_unique<FrontRoomClient>(configuration);
    };
}

void FrontRoomClient::setDelegate(std::shared_ptr<RoomClientDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    // Takes effect at once and not through the queue. An event already under way holds its own
    // pointer to the previous delegate and may still reach it after this returns.
    impl_->delegate = std::move(delegate);
}

void FrontRoomClient::connect(const std::string& url, const std::string& token,
                              const RoomConnectOptions& options, Completion completion) {
    // Returns before anything has happened; errors, even for a malformed address, arrive through
    // the completion on the queue.
    impl_->onQueue([url, token, options, completion = std::move(completion)](Impl& impl) mutable {
        impl.connect(url, token, options, std::move(completion));
    });
}

void FrontRoomClient::disconnect(std::function<void()> completion) {
    impl_->onQueue([completion = std::move(completion)](Impl& impl) mutable {
        impl.disconnect(std::move(completion));
    });
}

RoomConnectionState FrontRoomClient::connectionState() const {
    return impl_->state.load();
}

std::vector<RemoteParticipantSnapshot> FrontRoomClient::remoteParticipants() const {
    // Copies the list under the lock, in order of participant id. It is a snapshot that does not
    // follow later changes.
    std::lock_guard lock(impl_->mutex);
    std::vector<RemoteParticipantSnapshot> list;
    for (const auto& [sid, participant] : impl_->participants)
        list.push_back(participant);
    return list;
}

void FrontRoomClient::setSubscribed(const std::string& publicationSID, bool subscribed,
                                    Completion completion) {
    impl_->onQueue(
        [publicationSID, subscribed, completion = std::move(completion)](Impl& impl) mutable {
            impl.setSubscribed(publicationSID, subscribed, std::move(completion));
        });
}

void FrontRoomClient::publishData(std::vector<std::uint8_t> bytes,
                                  const RoomDataPublishOptions& options, Completion completion) {
    // The bytes are moved into the task, so they are not copied on their way to the queue.
    impl_->onQueue([bytes = std::move(bytes), options,
                    completion = std::move(completion)](Impl& impl) mutable {
        impl.publishData(std::move(bytes), options, std::move(completion));
    });
}

}  // namespace lumetra
