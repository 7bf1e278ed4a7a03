#pragma once

#include "MediaServer/ServerCredentials.h"
#include "RoomFront/FrontMediaLink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumetra {

class IOQueue;

// Where the front reaches Janus: its WebSocket port on 127.0.0.1 and the API secret derived
// from the credentials the manager last prepared.
struct JanusAccess {
    std::uint16_t port = 7885;
    std::string apiSecret;
    // The videoroom's key for forwarders and the room's secret.
    std::string videoroomAdminKey;
    std::string roomSecret;
    bool operator==(const JanusAccess&) const = default;
};

// The front's media link to Janus: one session over Janus's WebSocket API ("janus-protocol"),
// the videoroom plugin's publisher and subscriber handles, the keepalive, and a transaction
// deadline on every request. Every request is built here from the front's validated fields.
// Runs on the front's queue (attach it first); connect may be called from any thread. Losing
// the server (socket closed, a keepalive unanswered) fails what is pending, calls onLost and
// redials with a growing pause; connect redials at once. Made with make_shared.
class JanusMediaLink final : public FrontMediaLink {
public:
    // Runs work on the queue after the seconds; answers a cancel.
    using Scheduler = std::function<std::function<void()>(double seconds, std::function<void()>)>;

    struct Settings {
        std::string room = "lumetra-room";
        double keepaliveInterval = 25;
        double transactionTimeout = 5;
        double redialMinimum = 0.5;
        double redialMaximum = 8;
        // The queue's own timers unless set.
        Scheduler scheduler;
    };

    JanusMediaLink();
    explicit JanusMediaLink(Settings settings);
    ~JanusMediaLink() override;

    // The queue every call and completion runs on: the front's (the front attaches it).
    void attach(IOQueue& queue) override;
    // Dials with this access at once, unless it is up with the same one already. Any thread.
    void connect(JanusAccess access);
    // Ends the session and the socket and stops redialling. Any thread; waits when called off
    // the queue.
    void stop() override;
    // The last reason the link went down or could not come up; empty while it is up. On the
    // queue.
    std::string lastError() const;
    // The Janus session's id while up; on the queue.
    std::uint64_t sessionID() const;

    bool isReady() const override;
    void publish(const std::string& participantSid, const std::string& trackSid,
                 const std::string& identity, const std::string& offer, SDPCompletion answer,
                 std::function<void()> up) override;
    void republish(const std::string& participantSid, const std::string& trackSid,
                   const std::string& offer, SDPCompletion answer) override;
    void unpublish(const std::string& trackSid) override;
    // An RTP forwarder of the publisher's data stream (as the server's publish answer named it)
    // to 127.0.0.1, under the access's videoroom key and room secret.
    void forwardData(const std::string& participantSid, const std::string& trackSid,
                     std::uint16_t port, Completion completion) override;
    void subscribe(const std::string& participantSid, const std::string& trackSid,
                   SDPCompletion offer) override;
    void startSubscription(const std::string& participantSid, const std::string& trackSid,
                           const std::string& answer, Completion completion) override;
    void setSubstream(const std::string& participantSid, const std::string& trackSid, int width,
                      int height) override;
    void setLayer(const std::string& participantSid, const std::string& trackSid, int layer,
                  int layers) override;
    void unsubscribe(const std::string& participantSid, const std::string& trackSid) override;
    void trickle(const std::string& participantSid, const std::string& trackSid,
                 const std::optional<std::string>& candidate) override;
    void detachAll(const std::string& participantSid) override;

    // The substream Janus is asked for: for a browser's publication, by the wanted width among
    // the layers its offer sends (an offer that names none, 0, counts as all three); for a phone
    // SDK's, by the layer's place from the lowest among those its offer lists from the lowest up.
    static int substreamForWidth(int width, int offerLayers);
    static int substreamForLayer(int layer, int layers);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra
