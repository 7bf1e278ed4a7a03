#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace lumetra {

class IOQueue;

// The simulcast layer a subscriber that wants `width` gets, by its place among the publisher's
// layer widths counted from the lowest up: the widest no wider than wanted, else the lowest.
// The widths may come in any order. Pure.
int simulcastLayerFor(std::span<const int> widths, int width);

// What the front asks of the media server. Every call and every completion runs on the front's
// queue. The link builds the server's requests itself from these validated fields; no client
// JSON passes through.
class FrontMediaLink {
public:
    using SDPCompletion = std::function<void(std::expected<std::string, std::string> sdp)>;
    using Completion = std::function<void(std::expected<void, std::string>)>;

    virtual ~FrontMediaLink() = default;

    // The front's queue, handed over as the front is made.
    virtual void attach(IOQueue& queue) { (void)queue; }
    virtual bool isReady() const = 0;
    // Called by the link when it becomes ready, and when it loses the server.
    std::function<void()> onReady;
    std::function<void()> onLost;
    // Called by the link with a candidate of the server's side of the participant's publication
    // or subscription of the track, in JSON text; none for the end of candidates.
    std::function<void(const std::string& participantSid, const std::string& trackSid,
                       const std::optional<std::string>& candidate)>
        onCandidate;

    // A publisher feed with id = trackSid and display = identity in the room; the answer to the
    // client's offer, then up once the media flows.
    virtual void publish(const std::string& participantSid, const std::string& trackSid,
                         const std::string& identity, const std::string& offer,
                         SDPCompletion answer, std::function<void()> up) = 0;
    // A new offer on a publisher connection already published as the feed (tracks added or
    // removed): the server's answer. A link that cannot renegotiate refuses.
    virtual void republish(const std::string& participantSid, const std::string& trackSid,
                           const std::string& offer, SDPCompletion answer) {
        (void)participantSid;
        (void)trackSid;
        (void)offer;
        answer(std::unexpected(std::string("renegotiation is not supported")));
    }
    virtual void unpublish(const std::string& trackSid) = 0;
    // Has the server send every data channel message of the publication's connection to the
    // loopback UDP port, one datagram each. A link that cannot refuses.
    virtual void forwardData(const std::string& participantSid, const std::string& trackSid,
                             std::uint16_t port, Completion completion) {
        (void)participantSid;
        (void)trackSid;
        (void)port;
        completion(std::unexpected(std::string("data forwarding is not supported")));
    }
    // A subscriber of the feed: the server's offer for the client.
    virtual void subscribe(const std::string& participantSid, const std::string& trackSid,
                           SDPCompletion offer) = 0;
    virtual void startSubscription(const std::string& participantSid, const std::string& trackSid,
                                   const std::string& answer, Completion completion) = 0;
    virtual void setSubstream(const std::string& participantSid, const std::string& trackSid,
                              int width, int height) = 0;
    // The subscription's simulcast layer by its place among the publisher's layers, 0 the
    // lowest (as simulcastLayerFor counts), for a publisher whose offer lists its layers from
    // the lowest up.
    virtual void setLayer(const std::string& participantSid, const std::string& trackSid, int layer,
                          int layers) {
        (void)participantSid, (void)trackSid, (void)layer, (void)layers;
    }
    virtual void unsubscribe(const std::string& participantSid, const std::string& trackSid) = 0;
    // A candidate in JSON text; none for the end of candidates.
    virtual void trickle(const std::string& participantSid, const std::string& trackSid,
                         const std::optional<std::string>& candidate) = 0;
    // Hangs up and detaches every handle of the participant.
    virtual void detachAll(const std::string& participantSid) = 0;
    // Ends the link's connections and timers on the front's queue before the queue goes.
    virtual void stop() {}
};

}  // namespace lumetra
