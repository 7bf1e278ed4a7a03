#include "Control/ControlBroadcaster.h"

#include "Control/ControlCodec.h"

#include <vector>

namespace lumetra {

ControlBroadcaster::ControlBroadcaster(EncodedEvent::Encode encodeForEvents)
    : encodeForEvents_(encodeForEvents ? std::move(encodeForEvents)
                                       : EncodedEvent::Encode([](const ControlEvent& event) {
                                             return ControlCodec::encode(event);
                                         })) {}

void ControlBroadcaster::subscribe(UUID id, std::set<SubscriptionTopic> topics, Sink sink) {
    subscribers_.insert_or_assign(id, Subscriber{id, std::move(topics), std::move(sink)});
}

void ControlBroadcaster::unsubscribe(const UUID& id) {
    subscribers_.erase(id);
}

void ControlBroadcaster::publish(ControlEvent event, SubscriptionTopic topic, bool priority) {
    const auto shared = std::make_shared<const EncodedEvent>(std::move(event), encodeForEvents_);
    // The sinks of this event, taken before any runs: a sink may subscribe or unsubscribe (a
    // connection that closes), which would change the map under the loop.
    std::vector<Sink> sinks;
    for (const auto& [id, subscriber] : subscribers_) {
        if (subscriber.topics.contains(topic) && subscriber.sink) {
            sinks.push_back(subscriber.sink);
        }
    }
    for (const auto& sink : sinks) {
        sink(shared, priority);
    }
}

}  // namespace lumetra
