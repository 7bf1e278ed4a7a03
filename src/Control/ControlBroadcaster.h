#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlEvent.h"
#include "Control/EncodedEvent.h"
#include "Platform/Text/UUID.h"

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

namespace lumetra {

// Fans the hub's broadcast events out to the subscribers of their topic, each event wrapped in
// one EncodedEvent that all of them share. Main thread only: no lock.
class ControlBroadcaster {
public:
    // Called with the shared event and the priority flag; holds its connection weakly and does
    // nothing once it is gone. What priority means is the sink's business.
    using Sink = std::function<void(const std::shared_ptr<const EncodedEvent>&, bool priority)>;

    struct Subscriber {
        UUID id;
        std::set<SubscriptionTopic> topics;
        Sink sink;
    };

    // ControlCodec::encode unless another is given.
    explicit ControlBroadcaster(EncodedEvent::Encode encodeForEvents = {});

    // Replaces any earlier subscription under the id; an empty set matches no topic.
    void subscribe(UUID id, std::set<SubscriptionTopic> topics, Sink sink);
    void unsubscribe(const UUID& id);

    // Hands one shared event to every subscriber of the topic; encodes nothing itself and keeps
    // nothing afterwards.
    void publish(ControlEvent event, SubscriptionTopic topic, bool priority);

    const std::unordered_map<UUID, Subscriber>& subscribers() const { return subscribers_; }

private:
    EncodedEvent::Encode encodeForEvents_;
    std::unordered_map<UUID, Subscriber> subscribers_;
};

}  // namespace lumetra
