/*
 * Answers the server's routes and WebSocket messages from the hub and encodes the results as text.
 * Read routes take a snapshot on each call, POST bodies go to gate_, and session messages run
 * through handleSessionMessage. The connection's id is the one key for its entry in sessions_, its
 * broadcaster subscription and its identity towards the hub, so sessionClosed and the destructor
 * clean up by that id. The gate and the sessions draw on the same aggregateLimiter_.
 */
#include "Control/Transports/ControlHubServerBackend.h"

#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/LumetraServerVersion.h"
#include "Control/PerfSnapshotProviding.h"
#include "Control/Transports/ControlRateLimitText.h"
#include "Control/Transports/WSConnection.h"
#include "Diagnostics/EventLog.h"

#include <set>

namespace lumetra {

namespace {

std::string encoded(const ControlEvent& event) {
    return ControlCodec::encode(event).value_or(std::string());
}

ControlEvent rateLimited(const std::string& id, std::string_view message) {
    return ControlEvent::ErrorEvent{1, id, std::string(wireString(ControlErrorCode::rateLimited)),
                                    std::string(message), std::nullopt};
}

}  // namespace

// The order of the members in the class matters: gate_ keeps references to *hub_ and
// aggregateLimiter_, and the clocks copy mainQueue_, so those must be initialized first. The
// clocks read the member because the parameter has been moved from.
ControlHubServerBackend::ControlHubServerBackend(std::shared_ptr<ControlHub> hub,
                                                 std::shared_ptr<MainQueue> mainQueue)
    : hub_(std::move(hub)),
      mainQueue_(std::move(mainQueue)),
      aggregateLimiter_([queue = mainQueue_] { return queue->now(); }),
      gate_(*hub_, aggregateLimiter_, [queue = mainQueue_] { return queue->now(); }) {}

ControlHubServerBackend::~ControlHubServerBackend() {
    // The hub is shared and can outlive this object, so the subscriptions are taken back here.
    for (const auto& [id, session] : sessions_) {
        hub_->broadcaster().unsubscribe(id);
    }
}

std::string ControlHubServerBackend::discoverReply() {
    auto& registry = hub_->registry();
    ControlEvent::DiscoverReply reply;
    // No command id comes with this request, so the reply gets a random one.
    reply.id = "http-" + UUID::random().string();
    reply.state = registry.snapshotState();
    reply.tunables = registry.snapshotTunables();
    reply.templates = registry.snapshotTemplates();
    reply.cameras = registry.snapshotCameras();
    reply.serverVersion = std::string(lumetraServerVersion());
    reply.protocolVersion = 1;
    return encoded(reply);
}

std::string ControlHubServerBackend::stateSnapshot() {
    // The state alone, not wrapped in an event as discoverReply does.
    return ControlCodec::write(toJSON(hub_->registry().snapshotState())).value_or(std::string());
}

// None (503) until the application installs the hub's provider.
std::optional<std::string> ControlHubServerBackend::perfSnapshot() {
    if (auto provider = hub_->perfProvider.lock()) {
        return provider->perfSnapshot().encoded();
    }
    return std::nullopt;
}

std::string ControlHubServerBackend::handleCommand(const ControlMessage& body,
                                                   const std::string& clientKey) {
    return gate_.handle(body, clientKey);
}

void ControlHubServerBackend::handleSessionMessage(WSConnection& connection,
                                                   const ControlMessage& message) {
    const auto& command = message.command;
    // A message that did not decode gets its error back without creating a session or using up any
    // rate allowance.
    if (!command) {
        connection.sendText(encoded(errorEvent(command.error())), false);
        return;
    }
    // Indexing inserts a null pointer for a new id; the first message that decodes fills it, and
    // it stays until sessionClosed.
    auto& slot = sessions_[connection.id()];
    if (!slot) {
        slot = std::make_unique<Session>([queue = mainQueue_] { return queue->now(); });
    }
    Session& session = *slot;
    const bool priority = ControlRateLimitText::isPriority(*command);
    const std::string& id = command->id();
    // Looked up before the limiters, so a repeated id costs no allowance. The match is by id
    // alone, unlike the gate, which also compares the body.
    if (const auto cached = session.replay.cachedReply(id)) {
        if (auto text = ControlCodec::encode(cached->event())) {
            connection.sendText(*text, priority);
        }
        return;
    }
    if (!priority) {
        // The session's own limiter is asked first, so what it refuses does not draw on the
        // allowance shared by all clients. A refused command is neither applied nor recorded, so
        // its id can be sent again.
        if (!session.limiter.tryAcquire()) {
            EventLog::shared().record("control", "WS rate-limited (per connection)");
            connection.sendText(encoded(rateLimited(id, ControlRateLimitText::connection)), false);
            return;
        }
        if (!aggregateLimiter_.tryAcquire()) {
            EventLog::shared().record("control", "WS rate-limited (aggregate)");
            connection.sendText(encoded(rateLimited(id, ControlRateLimitText::aggregate)), false);
            return;
        }
    }
    const auto* subscribe = command->get<ControlCommand::Subscribe>();
    if (subscribe) {
        std::set<SubscriptionTopic> topics(subscribe->topics.begin(), subscribe->topics.end());
        // The broadcaster holds the callback, so a weak pointer keeps a subscription from
        // prolonging the connection's life.
        std::weak_ptr<WSConnection> weak = connection.weak_from_this();
        // Subscribed before the command is applied, so that events published from that moment on
        // reach the connection.
        hub_->broadcaster().subscribe(
            connection.id(), topics,
            [weak, queue = mainQueue_](const std::shared_ptr<const EncodedEvent>& event,
                                       bool isPriority) {
                if (!event->data()) {
                    return;
                }
                // Priority events go out within the broadcaster's call and can overtake ordinary
                // ones still waiting on the main queue.
                if (isPriority) {
                    if (auto strong = weak.lock()) {
                        strong->sendText(*event->data(), true);
                    }
                    return;
                }
                // The task shares ownership of the event, so its text lasts until the task runs;
                // the connection is locked again because it may be gone by then.
                queue->post([weak, event] {
                    if (auto strong = weak.lock()) {
                        strong->sendText(*event->data(), false);
                    }
                });
            });
    }
    const auto outcome = hub_->applyCommand(*command, connection.id(), false, false);
    const auto event = outcome.wireEvent();
    if (auto reply = ControlReplayCache::CachedReply::of(event)) {
        session.replay.record(id, std::move(*reply));
    }
    if (auto text = ControlCodec::encode(event)) {
        connection.sendText(*text, priority);
    }
    // A new subscriber to stateChanged gets the whole current state after the reply, as the base
    // for later changes.
    if (subscribe && outcome.isAccepted() &&
        std::find(subscribe->topics.begin(), subscribe->topics.end(),
                  SubscriptionTopic::stateChanged) != subscribe->topics.end()) {
        ControlEvent::StateChanged initial{
            1, ControlHub::stateDictionary(hub_->registry().snapshotState()), {}};
        connection.sendText(encoded(initial), false);
    }
}

void ControlHubServerBackend::sessionClosed(const UUID& id) {
    hub_->broadcaster().unsubscribe(id);
    sessions_.erase(id);
}

}  // namespace lumetra
