/*
 * Answers queries for the list of audio sources and tells observers when a source appears or goes
 * away, both over one sound server connection. A query waits for the connection and then passes
 * its completion on to queryPulseAudioSources. The first observer starts a subscription that is
 * renewed on each new context, and its events reach the observers through a signal emitted on the
 * loop's thread.
 */
#include "Platform/Audio/PulseAudioHardwareAccess.h"

#include "Platform/Audio/PulseAudioContext.h"
#include "Platform/Audio/PulseAudioSources.h"
#include "Platform/Runtime/Log.h"

#include <pulse/context.h>
#include <pulse/subscribe.h>

#include <utility>

namespace lumetra {

namespace {

class PulseAudioHardwareAccess final : public AudioInputDevices::HardwareAccess {
public:
    PulseAudioHardwareAccess() : context_("Lumetra devices") {}

    // Callbacks in flight refer to this object's members.
    ~PulseAudioHardwareAccess() override { context_.shutdown(); }

    void querySources(
        std::function<void(std::optional<AudioInputDevices::SourceList>)> completion) override {
        context_.withLock([&] {
            // Both callbacks need the completion but only one of them runs, so they share it
            // instead of each holding a copy.
            auto shared = std::make_shared<decltype(completion)>(std::move(completion));
            context_.whenReady(
                [shared](pa_context* context) { queryPulseAudioSources(context, *shared); },
                [shared](const std::string& reason) {
                    Log::audio.error("[PulseAudio] device list unavailable: {}", reason);
                    (*shared)(std::nullopt);
                });
        });
    }

    Subscription observeSourceChanges(std::function<void()> onChange) override {
        Subscription subscription = changes_.connect(std::move(onChange));
        context_.withLock([&] {
            // keepConnected may be called only once, so later observers just join the signal.
            if (subscribed_) {
                return;
            }
            subscribed_ = true;
            // Every new context (after a server restart) needs its own subscription, and the
            // list may have changed while the server was away.
            context_.keepConnected([this](pa_context* context) {
                pa_context_set_subscribe_callback(context, &PulseAudioHardwareAccess::event, this);
                if (auto* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE,
                                                           nullptr, nullptr)) {
                    // Dropping the reference does not cancel the request; its outcome is not
                    // looked at.
                    pa_operation_unref(operation);
                }
                // The first ready context finds false and stays silent; each later one finds true
                // and reports a change.
                if (std::exchange(subscribedOnce_, true)) {
                    changes_.emit();
                }
            });
        });
        return subscription;
    }

private:
    static void event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
        // The type also carries the kind of object in other bits, which must be masked off before
        // comparing. Only sources were subscribed to, so that kind needs no check.
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's volume or port changes do not change the list.
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            static_cast<PulseAudioHardwareAccess*>(self)->changes_.emit();
        }
    }

    // Members are destroyed in reverse order, so the signal goes before the connection; that is
    // why the destructor stops the loop first.
    PulseAudioContext context_;
    Signal<> changes_;
    bool subscribed_ = false;      // loop lock
    bool subscribedOnce_ = false;  // loop lock
};

}  // namespace

std::shared_ptr<AudioInputDevices::HardwareAccess> makePulseAudioHardwareAccess() {
    return std::make_shared<PulseAudioHardwareAccess>();
}

}  // namespace lumetra
