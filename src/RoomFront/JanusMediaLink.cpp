/*
 * Connects the room to the Janus videoroom plugin over a local WebSocket. dial opens the socket,
 * createSession gets the session that makes the link ready, and a keepalive holds it; any loss
 * clears sockets, handles and requests together and dials again after a growing pause. Each
 * publication and each subscription has a Handle, attached first and then taken through a chain of
 * requests whose replies carry SDP back to the caller. received matches answers to requests by
 * transaction. Handles and requests are not locked, so this work belongs on the queue given to
 * attach, before connect.
 */
#include "RoomFront/JanusMediaLink.h"

#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPClientConnection.h"
#include "Platform/Net/WSClientConnection.h"
#include "Platform/Runtime/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <mutex>
#include <span>
#include <vector>

namespace lumetra {

using json = nlohmann::json;

namespace {

constexpr std::string_view videoroomPlugin = "janus.plugin.videoroom";
// Given to requests that were open when the socket went and to those made without an open one.
constexpr std::string_view lostText = "media server lost";

// A handle of the videoroom plugin: a publisher (subscriber empty) or a subscriber of a feed.
struct Handle {
    // The owner of a publication, or the receiver in the case of a subscriber.
    std::string participantSid;
    std::string trackSid;
    bool subscriber = false;
    std::uint64_t id = 0;  // 0 until attached
    bool gone = false;     // detached (or asked to be) before the attach answered
    // Candidates that came before the handle had an id. They wait here until the SDP exchange has
    // got far enough for flushCandidates to send them.
    std::vector<json> earlyCandidates;
    // Filled for a subscriber from the answer to its join. While it is empty applySubstream has no
    // stream to name and does nothing.
    std::string videoMid;
    // A publisher's data stream as the server names it (its own mid, not the offer's).
    std::string dataMid;
    // The layer last asked for. It is remembered, because the request can come before the server
    // is able to take it.
    std::optional<int> substream;
    // A publisher's simulcast layers, from its last offer (0 without simulcast).
    int simulcastLayers = 0;
    // For a publisher: run when Janus reports that its WebRTC connection is up.
    std::function<void()> up;
};

// The simulcast layers an offer sends ("a=simulcast:send h;l" is two); 0 without simulcast.
int simulcastLayers(const std::string& sdp) {
    // Reads the first such line of the SDP and counts the separators in its list: "h;l" has one,
    // which gives 2. Without a line end after the list, the rest of the text is taken.
    constexpr std::string_view marker = "a=simulcast:send ";
    const auto at = sdp.find(marker);
    if (at == std::string::npos)
        return 0;
    const auto start = at + marker.size();
    const auto list = sdp.substr(start, sdp.find_first_of("\r\n ", start) - start);
    return 1 + int(std::count(list.begin(), list.end(), ';'));
}

// Janus numbers an offer's layers from the last it lists (0) up to the first.
int janusSubstream(int layer, int layers, bool lowestListedFirst) {
    // With the lowest layer listed first the number is mirrored: layer 0 of 3 becomes 2 and layer
    // 2 becomes 0. Otherwise the layer is already Janus's number. The clamp keeps odd input, such
    // as layer 1 of 0 layers (-2), within 0 to 2.
    return std::clamp(lowestListedFirst ? layers - 1 - layer : layer, 0, 2);
}

// The error of a final answer, whether Janus's own or the plugin's.
std::optional<std::string> errorOf(const json& reply) {
    // Two places have to be checked: Janus reports its own errors at the top level, while the
    // plugin's come inside an event that otherwise looks like a success.
    if (reply.value("janus", "") == "error") {
        const auto& error = reply.value("error", json::object());
        return "media server: " + error.value("reason", std::string("error")) + " (" +
               std::to_string(error.value("code", 0)) + ")";
    }
    const auto data = reply.value("plugindata", json::object()).value("data", json::object());
    if (data.contains("error")) {
        return "media server: " + data.value("error", std::string("error")) + " (" +
               std::to_string(data.value("error_code", 0)) + ")";
    }
    return std::nullopt;
}

// The mid the server gave the data stream of a publisher's configured event; empty without one.
// The plugin's answer data of a reply; none when the reply has no such object.
const json* pluginDataOf(const json& reply) {
    // The pointer leads into reply and is good for as long as reply is unchanged and alive.
    const auto plugin = reply.find("plugindata");
    if (plugin == reply.end() || !plugin->is_object())
        return nullptr;
    const auto data = plugin->find("data");
    return data != plugin->end() && data->is_object() ? &*data : nullptr;
}

std::string dataMidOf(const json& reply) {
    const auto* data = pluginDataOf(reply);
    // The default iterator just fills the place when there is no data; the check below tests data
    // first and so never compares it.
    const auto streams = data ? data->find("streams") : json::const_iterator();
    if (!data || streams == data->end() || !streams->is_array())
        return "";
    for (const auto& stream : *streams) {
        if (!stream.is_object())
            continue;
        const auto type = stream.find("type");
        const auto mid = stream.find("mid");
        // The first data stream with a usable mid is taken. Entries of another shape are passed
        // over, since the list describes the audio and video streams as well.
        if (type != stream.end() && *type == "data" && mid != stream.end() && mid->is_string())
            return mid->get<std::string>();
    }
    return "";
}

// The transport's error (deadline, lost socket) or the answer's own.
std::optional<std::string> failureOf(const std::expected<json, std::string>& reply) {
    // Callers may read *reply once this has given none, because a missing reply always yields an
    // error.
    return reply ? errorOf(*reply) : reply.error();
}

std::optional<std::string> sdpOf(const json& reply) {
    // None when there is no jsep or its sdp is not a string; the callers turn that into an error
    // of their own.
    const auto jsep = reply.value("jsep", json::object());
    if (!jsep.contains("sdp") || !jsep["sdp"].is_string())
        return std::nullopt;
    return jsep["sdp"].get<std::string>();
}

// A candidate rebuilt from its known fields; none when the text is not a candidate.
std::optional<json> candidateFrom(const std::string& text) {
    // Parsing without exceptions turns bad text into a value that is not an object, so one check
    // covers both cases. Fields other than the three below are not passed on.
    const auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("candidate") || !parsed["candidate"].is_string())
        return std::nullopt;
    json candidate = {{"candidate", parsed["candidate"]}};
    if (parsed.contains("sdpMid") && parsed["sdpMid"].is_string())
        candidate["sdpMid"] = parsed["sdpMid"];
    // An index of the wrong kind, such as -1 or "0", is left out and the candidate still goes.
    if (parsed.contains("sdpMLineIndex") && parsed["sdpMLineIndex"].is_number_unsigned())
        candidate["sdpMLineIndex"] = parsed["sdpMLineIndex"];
    return candidate;
}

}  // namespace

struct JanusMediaLink::Impl : std::enable_shared_from_this<Impl> {
    using Reply = std::function<void(std::expected<json, std::string>)>;

    // A request waiting for its answer, kept in transactions under its id. Whoever takes it out of
    // the map runs its reply, so the reply runs once.
    struct Transaction {
        Reply reply;
        // Set for plugin messages, whose ack just confirms receipt; the real result follows as an
        // event with the same transaction.
        bool waitsForEvent = false;
        // Stops the timer when the answer comes first, or when the socket is dropped.
        std::function<void()> cancelDeadline;
    };

    JanusMediaLink& owner;
    Settings settings;
    // Held by attach, connect and stop around the queue pointer. It does not cover the rest of the
    // state.
    std::mutex queueMutex;
    IOQueue* queue = nullptr;

    // Empty until the first connect; without it nothing is dialled.
    std::optional<JanusAccess> access;
    std::shared_ptr<WSClientConnection> socket;
    // True from the answer to the session's creation until the socket is dropped. An open socket
    // alone does not count.
    bool ready = false;
    std::string lastError;
    // 0 means none, and requests then leave out session_id, as the create request must.
    std::uint64_t session = 0;
    // Goes on counting across reconnects, so an answer that belongs to an earlier connection
    // cannot match a newer request.
    std::uint64_t nextTransaction = 1;
    std::map<std::string, Transaction> transactions;
    // The owners of the handles. The callbacks hold weak pointers, so once a handle has left this
    // list and the last user has let go, a late reply finds nothing.
    std::vector<std::shared_ptr<Handle>> handles;
    std::function<void()> cancelKeepalive;
    std::function<void()> cancelRedial;
    std::function<void()> cancelDialDeadline;
    double redialPause = 0;
    // Set by stop and not cleared again: a stopped link does not dial any more.
    bool stopped = false;
    // Set while a loss is handled: the replies it fails may report the loss again.
    bool losing = false;

    // The pause starts at its minimum, so a first failed dial is retried soon.
    Impl(JanusMediaLink& link, Settings values) : owner(link), settings(std::move(values)) {
        redialPause = settings.redialMinimum;
    }

    // Gives back a function that cancels the work. A scheduler in the settings takes the place of
    // the queue's timer, so a caller can control time.
    std::function<void()> schedule(double seconds, std::function<void()> work) {
        if (settings.scheduler)
            return settings.scheduler(seconds, std::move(work));
        return queue->schedule(seconds, std::move(work));
    }

    // Runs body later with the Impl, unless that is gone by then. The timer holds a weak pointer,
    // so a pending timer does not keep the link alive.
    template <typename Body>
    std::function<void()> after(double seconds, Body body) {
        std::weak_ptr<Impl> weak = weak_from_this();
        return schedule(seconds, [weak, body] {
            if (auto self = weak.lock())
                body(*self);
        });
    }

    // Socket and session.

    void dial() {
        if (stopped || !access)
            return;
        // connect may dial while a redial is still waiting. Cancelling that timer keeps it from
        // replacing the new connection later.
        if (cancelRedial) {
            cancelRedial();
            cancelRedial = nullptr;
        }
        // Read first, because dropSocket clears it. A change of access while the link is up ends
        // the old session, and the owner has to hear of that.
        const bool wasReady = ready;
        dropSocket();
        if (wasReady && owner.onLost)
            owner.onLost();
        // The handlers hold weak pointers: the socket is owned by the Impl, and strong ones would
        // form a cycle that keeps both alive.
        std::weak_ptr<Impl> weak = weak_from_this();
        auto connection = TCPClientConnection::make(*queue, {"127.0.0.1", access->port}, {});
        WSClientConnection::Handlers handlers;
        handlers.onOpen = [weak] {
            if (auto self = weak.lock())
                self->createSession();
        };
        handlers.onText = [weak](std::string text) {
            if (auto self = weak.lock())
                self->received(text);
        };
        handlers.onClosed = [weak](std::string reason) {
            if (auto self = weak.lock())
                self->lose(reason);
        };
        socket = std::make_shared<WSClientConnection>(connection, "127.0.0.1", "/",
                                                      "janus-protocol", std::move(handlers));
        socket->setOrigin(std::string(janusClientOrigin));
        socket->start();
        // The upgrade and the session's creation share one deadline.
        const auto dialled = socket;
        cancelDialDeadline = after(settings.transactionTimeout, [dialled](Impl& self) {
            self.cancelDialDeadline = nullptr;
            if (self.socket == dialled && !self.ready)
                self.lose("media server did not answer");
        });
    }

    // Runs once the WebSocket is open. The answer arrives with the transaction itself, so no event
    // is waited for.
    void createSession() {
        request({{"janus", "create"}}, false, [this](std::expected<json, std::string> reply) {
            if (auto error = failureOf(reply)) {
                lose(*error);
                return;
            }
            // A missing id reads as 0, the mark for no session, and counts as a failed link.
            session = reply->value("data", json::object()).value("id", std::uint64_t(0));
            if (session == 0) {
                lose("media server sent no session");
                return;
            }
            // Set before onReady, so that the owner can publish or subscribe from inside it
            // without being turned away as unavailable. The pause goes back to its minimum here
            // and not when the socket opens, so a server that accepts sockets but refuses sessions
            // still sees growing pauses.
            ready = true;
            lastError.clear();
            redialPause = settings.redialMinimum;
            Log::livekit.info("[Room] media link up, session {}", session);
            armKeepalive();
            if (owner.onReady)
                owner.onReady();
        });
    }

    // A chain, not a repeating timer: the next keepalive is armed once the last was answered, so
    // there is never more than one open. A missing answer is found after the interval plus the
    // transaction timeout.
    void armKeepalive() {
        cancelKeepalive = after(settings.keepaliveInterval, [](Impl& self) {
            self.cancelKeepalive = nullptr;
            if (!self.ready)
                return;
            self.request({{"janus", "keepalive"}}, false,
                         [&self](std::expected<json, std::string> reply) {
                             if (!reply) {
                                 self.lose("keepalive unanswered");
                                 return;
                             }
                             if (auto error = errorOf(*reply)) {
                                 self.lose(*error);
                                 return;
                             }
                             self.armKeepalive();
                         });
        });
    }

    // Returns the link to its unconnected state. Used for a loss, for a new dial and at the end of
    // stop.
    void dropSocket() {
        if (cancelDialDeadline) {
            cancelDialDeadline();
            cancelDialDeadline = nullptr;
        }
        if (cancelKeepalive) {
            cancelKeepalive();
            cancelKeepalive = nullptr;
        }
        if (socket) {
            socket->cancel();
            socket.reset();
        }
        // Moved out first, since the replies may make new requests or drop handles while this is
        // still walking the list.
        auto pending = std::move(transactions);
        transactions.clear();
        for (auto& [_, transaction] : pending) {
            if (transaction.cancelDeadline)
                transaction.cancelDeadline();
        }
        // Cleared before the replies run, so that they see a link that is down: publish then
        // refuses at once, and weak pointers to the handles find nothing to work on.
        handles.clear();
        session = 0;
        ready = false;
        for (auto& [_, transaction] : pending)
            transaction.reply(std::unexpected(std::string(lostText)));
    }

    // The one way into a redial after a failure. A dial that never became ready is recorded in
    // lastError and tried again, but onLost is not called, as the owner was never told it was up.
    void lose(const std::string& reason) {
        if (losing)
            return;
        losing = true;
        const bool wasReady = ready;
        lastError = reason;
        dropSocket();
        losing = false;
        if (wasReady) {
            Log::livekit.error("[Room] media link lost: {}", reason);
            if (owner.onLost)
                owner.onLost();
        }
        // Checked after onLost, since the owner may have stopped the link in there.
        if (stopped || !access)
            return;
        // The current pause is used and then doubled up to the maximum. With a minimum of 1 and a
        // maximum of 10, the pauses are 1, 2, 4, 8, 10 and then 10 again.
        const double pause = redialPause;
        redialPause = std::min(settings.redialMaximum, redialPause * 2);
        cancelRedial = after(pause, [](Impl& self) {
            self.cancelRedial = nullptr;
            self.dial();
        });
    }

    // stopped is set first, so that nothing set off by the steps below dials again.
    void stop() {
        stopped = true;
        if (cancelRedial) {
            cancelRedial();
            cancelRedial = nullptr;
        }
        // Sent directly and not through request, as nobody waits for the answer. Its transaction
        // "end" cannot match an entry, because those start with "t". Destroying the session lets
        // the server free its handles without waiting for a timeout.
        if (socket && session != 0 && socket->isOpen())
            socket->sendText(json({{"janus", "destroy"},
                                   {"session_id", session},
                                   {"transaction", "end"},
                                   {"apisecret", access->apiSecret}})
                                 .dump());
        if (socket)
            socket->close(1000, "");
        // Let go before dropSocket, which would otherwise cancel the socket right after the
        // orderly close. dropSocket still cancels the timers and fails the open requests.
        socket.reset();
        dropSocket();
    }

    // Requests: each carries a transaction, the secret and the session; the reply is the final
    // answer (for a plugin message, its event after the ack), or the error of the deadline or
    // of the lost socket.

    void request(json body, bool waitsForEvent, Reply reply) {
        // Without an open socket the reply runs inside this call, before request returns. Callers
        // must have their own state in place beforehand.
        if (!socket || !socket->isOpen()) {
            reply(std::unexpected(std::string(lostText)));
            return;
        }
        const std::string id = "t" + std::to_string(nextTransaction++);
        body["transaction"] = id;
        body["apisecret"] = access->apiSecret;
        if (session != 0)
            body["session_id"] = session;
        Transaction transaction;
        transaction.reply = std::move(reply);
        transaction.waitsForEvent = waitsForEvent;
        // The reply is taken out and its entry erased before it runs, because it may send further
        // requests and so change the map. An answer that comes after the deadline finds no entry
        // and is ignored.
        transaction.cancelDeadline = after(settings.transactionTimeout, [id](Impl& self) {
            auto found = self.transactions.find(id);
            if (found == self.transactions.end())
                return;
            auto done = std::move(found->second.reply);
            self.transactions.erase(found);
            done(std::unexpected(std::string("media server timed out")));
        });
        // Entered before the text is sent, so that an answer always finds its transaction.
        transactions.emplace(id, std::move(transaction));
        socket->sendText(body.dump());
    }

    // For requests to the plugin on an attached handle; handle.id must not be 0. Always waits for
    // the event, since the ack says nothing about the outcome.
    void message(const Handle& handle, json body, std::optional<json> jsep, Reply reply) {
        json envelope = {{"janus", "message"}, {"handle_id", handle.id}, {"body", std::move(body)}};
        if (jsep)
            envelope["jsep"] = std::move(*jsep);
        request(std::move(envelope), true, std::move(reply));
    }

    void received(const std::string& text) {
        // Text that is not a JSON object is ignored and the link stays up.
        const auto reply = json::parse(text, nullptr, false);
        if (!reply.is_object())
            return;
        const std::string kind = reply.value("janus", "");
        // Belongs to no request: the sender is the id of a handle. Subscribers come up too, but
        // just a publisher has something waiting for it.
        if (kind == "webrtcup") {
            const auto sender = reply.value("sender", std::uint64_t(0));
            for (const auto& handle : handles) {
                if (handle->id == sender && !handle->subscriber && handle->up) {
                    auto up = std::move(handle->up);
                    up();
                }
            }
            return;
        }
        if (kind == "trickle") {
            serverCandidate(reply);
            return;
        }
        // The server has dropped the session and its handles with it, so keeping the socket would
        // be of no use: the link starts over.
        if (kind == "timeout") {
            lose("media server session timed out");
            return;
        }
        // Events without a transaction give an empty id, which no entry has, and so end at the
        // lookup below.
        const auto id = reply.contains("transaction") && reply["transaction"].is_string()
                            ? reply["transaction"].get<std::string>()
                            : std::string();
        auto found = transactions.find(id);
        if (found == transactions.end())
            return;
        // The entry stays and its deadline keeps running until the event comes. For keepalive and
        // trickle the ack is itself the final answer and goes through.
        if (kind == "ack" && found->second.waitsForEvent)
            return;
        // Removed before the reply runs, for the same reason as at the deadline: the reply may add
        // entries to the map.
        auto transaction = std::move(found->second);
        transactions.erase(found);
        if (transaction.cancelDeadline)
            transaction.cancelDeadline();
        transaction.reply(reply);
    }

    // Janus's own candidates of a handle, for the participant's peer.
    void serverCandidate(const json& event) {
        const auto sender = event.value("sender", std::uint64_t(0));
        const auto found = event.find("candidate");
        if (!owner.onCandidate || found == event.end() || !found->is_object())
            return;
        std::optional<std::string> text;
        const auto completed = found->find("completed");
        // A true "completed" leaves text empty, which tells the peer that the candidates are over.
        // Anything else has to be a proper candidate or is dropped.
        if (completed == found->end() || !completed->is_boolean() || !completed->get<bool>()) {
            auto parsed = candidateFrom(found->dump());
            if (!parsed)
                return;
            text = parsed->dump();
        }
        // Walks a copy, because the callback may end up dropping handles.
        for (const auto& handle : std::vector(handles)) {
            if (handle->id == sender && !handle->gone)
                owner.onCandidate(handle->participantSid, handle->trackSid, text);
        }
    }

    // Handles.

    std::shared_ptr<Handle> find(const std::string& participantSid, const std::string& trackSid,
                                 bool subscriber) {
        // A subscriber is matched by participant and track, a publisher by track alone. Callers
        // that must be sure of the publisher compare participantSid themselves; setSubstream
        // relies on the looser match to find a publisher it does not know.
        for (const auto& handle : handles) {
            if (handle->trackSid == trackSid && handle->subscriber == subscriber &&
                (!subscriber || handle->participantSid == participantSid))
                return handle;
        }
        return nullptr;
    }

    // Attaches a videoroom handle, then runs next with it attached; an attach that fails or whose
    // handle was dropped meanwhile gives next the error.
    void attachHandle(const std::shared_ptr<Handle>& handle,
                      std::function<void(std::expected<void, std::string>)> next) {
        // Listed before the server has answered, so that trickle can queue candidates on it and
        // drop can find it. It also has to come before request, whose reply can run at once.
        handles.push_back(handle);
        std::weak_ptr<Handle> weak = handle;
        request({{"janus", "attach"}, {"plugin", videoroomPlugin}}, false,
                [this, weak, next](std::expected<json, std::string> reply) {
                    auto handle = weak.lock();
                    std::optional<std::string> error = failureOf(reply);
                    const auto id =
                        reply ? reply->value("data", json::object()).value("id", std::uint64_t(0))
                              : 0;
                    // The handle was dropped while the attach was under way. drop had no id to
                    // detach then, so the one the server has just made is given back here;
                    // otherwise it would stay open until the session ends.
                    if (!error && (!handle || handle->gone)) {
                        if (id != 0)
                            sendDetach(id);
                        next(std::unexpected(std::string("cancelled")));
                        return;
                    }
                    if (!error && id == 0)
                        error = "media server sent no handle";
                    if (error) {
                        forget(handle);
                        next(std::unexpected(*error));
                        return;
                    }
                    // From here on candidates go out directly, and drop can detach.
                    handle->id = id;
                    next({});
                });
    }

    void forget(const std::shared_ptr<Handle>& handle) { std::erase(handles, handle); }

    // Ends the media connection first and then the handle. Nothing depends on the answers, and a
    // lost link has already freed both.
    void sendDetach(std::uint64_t id) {
        const auto ignore = [](std::expected<json, std::string>) {};
        request({{"janus", "hangup"}, {"handle_id", id}}, false, ignore);
        request({{"janus", "detach"}, {"handle_id", id}}, false, ignore);
    }

    // Marks the handle before it leaves the list, because replies under way may still reach it and
    // check gone. Without an id the detach is left to the reply of the attach.
    void drop(const std::shared_ptr<Handle>& handle) {
        handle->gone = true;
        handle->up = nullptr;
        forget(handle);
        if (handle->id != 0)
            sendDetach(handle->id);
    }

    // Sent without following up: a candidate that is refused or lost does not fail the connection,
    // which may still come up with others.
    void sendCandidate(const Handle& handle, json candidate) {
        request(
            {{"janus", "trickle"}, {"handle_id", handle.id}, {"candidate", std::move(candidate)}},
            false, [](std::expected<json, std::string>) {});
    }

    // Keeps the order of arrival, so an end mark still follows the candidates it closes.
    void flushCandidates(Handle& handle) {
        auto early = std::move(handle.earlyCandidates);
        handle.earlyCandidates.clear();
        for (auto& candidate : early)
            sendCandidate(handle, std::move(candidate));
    }

    // Does nothing until a layer is chosen, the handle is attached and the video's mid is known.
    // The choice stays in the handle, and startSubscription calls this again once the stream runs.
    void applySubstream(const Handle& handle) {
        if (!handle.substream || handle.id == 0 || handle.videoMid.empty())
            return;
        json stream = {{"mid", handle.videoMid}, {"substream", *handle.substream}};
        message(handle, {{"request", "configure"}, {"streams", json::array({stream})}},
                std::nullopt, [](std::expected<json, std::string>) {});
    }

    // The front's calls.

    void publish(const std::string& participantSid, const std::string& trackSid,
                 const std::string& identity, const std::string& offer, SDPCompletion answer,
                 std::function<void()> up) {
        // Publishing takes three requests: attach a handle, join the room as a publisher, then
        // publish with the offer. answer is called with the SDP or with the first error.
        if (!ready) {
            answer(std::unexpected(std::string("media server unavailable")));
            return;
        }
        auto handle = std::make_shared<Handle>();
        handle->participantSid = participantSid;
        handle->trackSid = trackSid;
        handle->simulcastLayers = simulcastLayers(offer);
        handle->up = std::move(up);
        std::weak_ptr<Handle> weak = handle;
        // For errors after the attach: the server has a handle by then, and drop gives it back
        // before the caller hears of the failure.
        const auto failed = [this, weak, answer](const std::string& error) {
            if (auto handle = weak.lock())
                drop(handle);
            answer(std::unexpected(error));
        };
        attachHandle(handle, [this, weak, identity, offer, answer,
                              failed](std::expected<void, std::string> attached) {
            auto handle = weak.lock();
            // attachHandle has already cleaned up in this case, so there is nothing to drop.
            if (!attached || !handle) {
                answer(std::unexpected(attached ? std::string("cancelled") : attached.error()));
                return;
            }
            // The track's SID serves as the feed's id in the room. subscribe names the same SID as
            // its feed and forwardData as its publisher_id, so the three must stay alike.
            json join = {{"request", "join"},
                         {"ptype", "publisher"},
                         {"room", settings.room},
                         {"id", handle->trackSid},
                         {"display", identity}};
            message(*handle, join, std::nullopt,
                    [this, weak, offer, answer, failed](std::expected<json, std::string> joined) {
                        auto handle = weak.lock();
                        // unpublish or detachAll came between the steps. The handle is already
                        // detached or being detached, so the caller just hears that it was
                        // cancelled.
                        if (!handle || handle->gone) {
                            answer(std::unexpected(std::string("cancelled")));
                            return;
                        }
                        if (auto error = failureOf(joined))
                            return failed(*error);
                        json jsep = {{"type", "offer"}, {"sdp", offer}};
                        message(*handle, {{"request", "publish"}}, jsep,
                                [this, weak, answer,
                                 failed](std::expected<json, std::string> published) {
                                    auto handle = weak.lock();
                                    if (!handle || handle->gone) {
                                        answer(std::unexpected(std::string("cancelled")));
                                        return;
                                    }
                                    if (auto error = failureOf(published))
                                        return failed(*error);
                                    auto sdp = sdpOf(*published);
                                    if (!sdp)
                                        return failed("media server sent no answer");
                                    // Stored before answer runs, so that the caller can ask for
                                    // forwardData from inside it. The waiting candidates go now
                                    // that the server has the offer they belong to.
                                    handle->dataMid = dataMidOf(*published);
                                    flushCandidates(*handle);
                                    answer(*sdp);
                                });
                    });
        });
    }

    // A renegotiation of the feed's connection: configure with the new offer.
    void republish(const std::string& participantSid, const std::string& trackSid,
                   const std::string& offer, SDPCompletion answer) {
        // find matches a publisher by track alone, so the owner is compared here: nobody can
        // renegotiate another participant's track. A handle without an id is still being attached
        // and counts as not there.
        auto handle = find(participantSid, trackSid, false);
        if (!ready || !handle || handle->participantSid != participantSid || handle->id == 0) {
            answer(std::unexpected(
                std::string(ready ? "no such publication" : "media server unavailable")));
            return;
        }
        // Taken from the new offer at once, as later calls of setSubstream work out the layer from
        // this count.
        handle->simulcastLayers = simulcastLayers(offer);
        std::weak_ptr<Handle> weak = handle;
        json jsep = {{"type", "offer"}, {"sdp", offer}};
        message(*handle, {{"request", "configure"}}, jsep,
                [weak, answer](std::expected<json, std::string> configured) {
                    auto handle = weak.lock();
                    if (!handle || handle->gone) {
                        answer(std::unexpected(std::string("cancelled")));
                        return;
                    }
                    // An error leaves the handle in place, unlike in publish: the feed was running
                    // before, and a failed change is no reason to end it.
                    if (auto error = failureOf(configured)) {
                        answer(std::unexpected(*error));
                        return;
                    }
                    // An answer that lists no data stream keeps the mid known so far.
                    if (auto mid = dataMidOf(*configured); !mid.empty())
                        handle->dataMid = std::move(mid);
                    auto sdp = sdpOf(*configured);
                    if (!sdp) {
                        answer(std::unexpected(std::string("media server sent no answer")));
                        return;
                    }
                    answer(*sdp);
                });
    }

    void forwardData(const std::string& participantSid, const std::string& trackSid,
                     std::uint16_t port, Completion completion) {
        // Asks the plugin to send the publication's data stream to a local port. The same checks
        // as in republish apply.
        auto handle = find(participantSid, trackSid, false);
        if (!ready || !handle || handle->participantSid != participantSid || handle->id == 0) {
            completion(std::unexpected(
                std::string(ready ? "no such publication" : "media server unavailable")));
            return;
        }
        // Filled by publish or republish, so this cannot work before one of them has been answered
        // with a data stream.
        if (handle->dataMid.empty()) {
            completion(std::unexpected(std::string("the publication has no data stream")));
            return;
        }
        json stream = {{"mid", handle->dataMid}, {"port", port}};
        json body = {{"request", "rtp_forward"},
                     {"room", settings.room},
                     {"publisher_id", trackSid},
                     {"host", "127.0.0.1"},
                     {"host_family", "ipv4"},
                     {"streams", json::array({stream})},
                     {"admin_key", access->videoroomAdminKey},
                     {"secret", access->roomSecret}};
        message(*handle, std::move(body), std::nullopt,
                [completion](std::expected<json, std::string> reply) {
                    if (auto error = failureOf(reply)) {
                        completion(std::unexpected(*error));
                        return;
                    }
                    const auto* data = pluginDataOf(*reply);
                    const auto made = data ? data->find("forwarders") : json::const_iterator();
                    // A reply without an error is not enough: the list of forwarders has to name
                    // at least one, or the caller would wait for data that never comes.
                    if (!data || made == data->end() || !made->is_array() || made->empty()) {
                        completion(std::unexpected(std::string("no forwarder was made")));
                        return;
                    }
                    completion({});
                });
    }

    void subscribe(const std::string& participantSid, const std::string& trackSid,
                   SDPCompletion offer) {
        if (!ready) {
            offer(std::unexpected(std::string("media server unavailable")));
            return;
        }
        // One subscription for a participant and track: asking again ends the old connection and
        // starts afresh with a new offer.
        if (auto old = find(participantSid, trackSid, true))
            drop(old);
        auto handle = std::make_shared<Handle>();
        handle->participantSid = participantSid;
        handle->trackSid = trackSid;
        handle->subscriber = true;
        std::weak_ptr<Handle> weak = handle;
        attachHandle(handle, [this, weak, offer](std::expected<void, std::string> attached) {
            auto handle = weak.lock();
            if (!attached || !handle) {
                offer(std::unexpected(attached ? std::string("cancelled") : attached.error()));
                return;
            }
            // Here the server makes the offer: joining with a feed brings the SDP, and the
            // participant's answer comes back through startSubscription.
            json stream = {{"feed", handle->trackSid}};
            json join = {{"request", "join"},
                         {"ptype", "subscriber"},
                         {"room", settings.room},
                         {"streams", json::array({stream})}};
            message(
                *handle, join, std::nullopt,
                [this, weak, offer](std::expected<json, std::string> joined) {
                    auto handle = weak.lock();
                    if (!handle || handle->gone) {
                        offer(std::unexpected(std::string("cancelled")));
                        return;
                    }
                    std::optional<std::string> error = failureOf(joined);
                    auto sdp = joined ? sdpOf(*joined) : std::nullopt;
                    // A join without an offer leaves nothing to answer, so it is handled as a
                    // failure and the handle is given back.
                    if (!error && !sdp)
                        error = "media server sent no offer";
                    if (error) {
                        drop(handle);
                        offer(std::unexpected(*error));
                        return;
                    }
                    const auto data =
                        joined->value("plugindata", json::object()).value("data", json::object());
                    // Needed by applySubstream, which names the stream by its mid. With several
                    // video streams the last one would be used.
                    for (const auto& stream : data.value("streams", json::array())) {
                        if (stream.is_object() && stream.value("type", "") == "video")
                            handle->videoMid = stream.value("mid", "");
                    }
                    flushCandidates(*handle);
                    offer(*sdp);
                });
        });
    }

    void startSubscription(const std::string& participantSid, const std::string& trackSid,
                           const std::string& answer, Completion completion) {
        // ready need not be checked: the handles are cleared when the link goes, so none would be
        // found. The id is 0 as long as no offer was sent.
        auto handle = find(participantSid, trackSid, true);
        if (!handle || handle->id == 0) {
            completion(std::unexpected(std::string("no such subscription")));
            return;
        }
        std::weak_ptr<Handle> weak = handle;
        json jsep = {{"type", "answer"}, {"sdp", answer}};
        message(*handle, {{"request", "start"}}, jsep,
                [this, weak, completion](std::expected<json, std::string> started) {
                    auto handle = weak.lock();
                    if (!handle || handle->gone) {
                        completion(std::unexpected(std::string("unsubscribed")));
                        return;
                    }
                    std::optional<std::string> error = failureOf(started);
                    if (error) {
                        completion(std::unexpected(*error));
                        return;
                    }
                    // A layer chosen before the start is sent now, so that it is in force before
                    // the caller hears that the subscription runs.
                    applySubstream(*handle);
                    completion({});
                });
    }

    void trickle(const std::string& participantSid, const std::string& trackSid,
                 const std::optional<std::string>& text) {
        // The subscription is tried first, then the participant's own publication. The owner check
        // is needed because find takes a publisher whoever it belongs to.
        auto handle = find(participantSid, trackSid, true);
        if (!handle) {
            handle = find(participantSid, trackSid, false);
            if (handle && handle->participantSid != participantSid)
                handle = nullptr;
        }
        if (!handle)
            return;
        // Without text this is what Janus gets: the mark that no more candidates follow.
        json candidate = json{{"completed", true}};
        if (text) {
            auto parsed = candidateFrom(*text);
            if (!parsed)
                return;
            candidate = std::move(*parsed);
        }
        // Before the attach is answered there is no handle_id to send it to, so it waits;
        // flushCandidates sends it later.
        if (handle->id == 0)
            handle->earlyCandidates.push_back(std::move(candidate));
        else
            sendCandidate(*handle, std::move(candidate));
    }

    void unpublish(const std::string& trackSid) {
        // Ends the publisher's handle and those of its subscribers, as both carry the track's SID.
        // drop erases from handles, so the walk is over a copy, which also keeps the handles alive
        // meanwhile.
        for (const auto& handle : std::vector(handles)) {
            if (handle->trackSid == trackSid)
                drop(handle);
        }
    }

    void detachAll(const std::string& participantSid) {
        // Covers what the participant publishes and what it receives. Other people's subscriptions
        // to its tracks carry their own SIDs and are left to unpublish.
        for (const auto& handle : std::vector(handles)) {
            if (handle->participantSid == participantSid)
                drop(handle);
        }
    }
};

JanusMediaLink::JanusMediaLink() : JanusMediaLink(Settings{}) {}

// Shared, because timers, socket handlers and queued work hold weak pointers to it. It refers back
// to this link for the callbacks, so the link must outlive its work.
JanusMediaLink::JanusMediaLink(Settings settings)
    : impl_(std::make_shared<Impl>(*this, std::move(settings))) {}

// Stops first, while the owner that the Impl refers to still exists.
JanusMediaLink::~JanusMediaLink() {
    stop();
}

// Has to come before connect, which does nothing without a queue. The queue is not owned.
void JanusMediaLink::attach(IOQueue& queue) {
    std::lock_guard lock(impl_->queueMutex);
    impl_->queue = &queue;
}

void JanusMediaLink::connect(JanusAccess access) {
    std::lock_guard lock(impl_->queueMutex);
    if (impl_->queue == nullptr)
        return;
    std::weak_ptr<Impl> weak = impl_;
    // The work is posted, so connect may be called from another thread. The weak pointer lets the
    // link go before the work runs.
    impl_->queue->async([weak, access = std::move(access)] {
        auto self = weak.lock();
        if (!self || self->stopped)
            return;
        // The same access on a link that is up changes nothing. While it is down, calling again
        // dials at once and starts the pauses from the minimum.
        if (self->ready && self->access == access)
            return;
        self->access = access;
        self->redialPause = self->settings.redialMinimum;
        self->dial();
    });
}

void JanusMediaLink::stop() {
    IOQueue* queue = nullptr;
    {
        // Taking the pointer away under the lock makes a second stop return early and a later
        // connect do nothing. The lock is released before the queue is used, so work there cannot
        // be held up by it.
        std::lock_guard lock(impl_->queueMutex);
        queue = impl_->queue;
        impl_->queue = nullptr;
    }
    if (queue == nullptr)
        return;
    // On the queue's own thread the work is done in place: waiting there for the queue to drain
    // would mean waiting for itself.
    if (queue->isCurrentThread()) {
        impl_->stop();
        return;
    }
    // Held strongly by the posted work, unlike elsewhere, so that the farewell is sent even when
    // the link itself is on its way out.
    auto impl = impl_;
    queue->async([impl] { impl->stop(); });
    queue->drain();
}

std::string JanusMediaLink::lastError() const {
    return impl_->lastError;
}

std::uint64_t JanusMediaLink::sessionID() const {
    return impl_->session;
}

bool JanusMediaLink::isReady() const {
    return impl_->ready;
}

// This call and those below go straight to the Impl without posting or locking, so they have to be
// made on the queue's thread.
void JanusMediaLink::publish(const std::string& participantSid, const std::string& trackSid,
                             const std::string& identity, const std::string& offer,
                             SDPCompletion answer, std::function<void()> up) {
    impl_->publish(participantSid, trackSid, identity, offer, std::move(answer), std::move(up));
}

void JanusMediaLink::republish(const std::string& participantSid, const std::string& trackSid,
                               const std::string& offer, SDPCompletion answer) {
    impl_->republish(participantSid, trackSid, offer, std::move(answer));
}

void JanusMediaLink::unpublish(const std::string& trackSid) {
    impl_->unpublish(trackSid);
}

void JanusMediaLink::forwardData(const std::string& participantSid, const std::string& trackSid,
                                 std::uint16_t port, Completion completion) {
    impl_->forwardData(participantSid, trackSid, port, std::move(completion));
}

void JanusMediaLink::subscribe(const std::string& participantSid, const std::string& trackSid,
                               SDPCompletion offer) {
    impl_->subscribe(participantSid, trackSid, std::move(offer));
}

void JanusMediaLink::startSubscription(const std::string& participantSid,
                                       const std::string& trackSid, const std::string& answer,
                                       Completion completion) {
    impl_->startSubscription(participantSid, trackSid, answer, std::move(completion));
}

int JanusMediaLink::substreamForWidth(int width, int offerLayers) {
    // A browser sends the top layers of 320, 640 and 1280 wide, the highest listed first; an
    // offer that names no layers is taken for the full three.
    constexpr int ladder[] = {320, 640, 1280};
    // An offer with fewer layers is taken to lack the smallest widths: 2 layers leave 640 and
    // 1280, 1 leaves 1280. More than 3 are treated as 3.
    const int layers = offerLayers > 0 ? std::min(offerLayers, 3) : 3;
    const std::span<const int> widths(std::end(ladder) - layers, std::end(ladder));
    // The index counts from the narrowest width, which is the one listed last and so Janus's 0. No
    // mirroring is needed.
    return janusSubstream(simulcastLayerFor(widths, width), layers, false);
}

// For an offer that lists its lowest layer first, so the number is mirrored: of 2 layers, layer 1
// becomes 0 and layer 0 becomes 1.
int JanusMediaLink::substreamForLayer(int layer, int layers) {
    return janusSubstream(layer, layers, true);
}

void JanusMediaLink::setSubstream(const std::string& participantSid, const std::string& trackSid,
                                  int width, int) {
    if (auto handle = impl_->find(participantSid, trackSid, true)) {
        // The empty SID is fine here, because find matches a publisher by track alone. The width
        // is then judged by the layers that publisher offered; when it is not found, three are
        // assumed.
        const auto publisher = impl_->find("", trackSid, false);
        handle->substream = substreamForWidth(width, publisher ? publisher->simulcastLayers : 3);
        // Sent now if the subscription has got that far, otherwise remembered for its start.
        impl_->applySubstream(*handle);
    }
}

void JanusMediaLink::setLayer(const std::string& participantSid, const std::string& trackSid,
                              int layer, int layers) {
    // Without a subscription the choice is not kept, so it has to be made after subscribe.
    if (auto handle = impl_->find(participantSid, trackSid, true)) {
        handle->substream = substreamForLayer(layer, layers);
        impl_->applySubstream(*handle);
    }
}

void JanusMediaLink::unsubscribe(const std::string& participantSid, const std::string& trackSid) {
    // A subscription still being attached is marked as gone, and its caller hears "cancelled" when
    // the attach is answered.
    if (auto handle = impl_->find(participantSid, trackSid, true))
        impl_->drop(handle);
}

void JanusMediaLink::trickle(const std::string& participantSid, const std::string& trackSid,
                             const std::optional<std::string>& candidate) {
    impl_->trickle(participantSid, trackSid, candidate);
}

// For a participant who leaves: pair it with unpublish for its tracks, so that their subscribers
// are detached too.
void JanusMediaLink::detachAll(const std::string& participantSid) {
    impl_->detachAll(participantSid);
}

}  // namespace lumetra
