#pragma once

// What the webrtcbin peers of this folder share; included by their sources only.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "Platform/RTC/WebRTCHostCandidates.h"

#include <gst/sdp/sdp.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace lumetra::rtc {

inline void ensureGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Starts GStreamer; the error naming the first element it lacks, or none.
inline std::optional<std::string> missingElement(std::span<const char* const> elements) {
    ensureGStreamer();
    for (const char* element : elements) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (!factory)
            return "GStreamer element " + std::string(element) + " is missing";
        gst_object_unref(factory);
    }
    return std::nullopt;
}
inline std::optional<std::string> missingElement(std::initializer_list<const char*> elements) {
    return missingElement(std::span(elements.begin(), elements.size()));
}

// Starts GStreamer, loads the elements' plugins and makes the process's DTLS certificate, which
// the DTLS elements generate once, on the first one made, and share from then on; blocks for as
// long as that takes (seconds on a busy machine). Missing elements are skipped.
inline void preparePeerElements(std::span<const char* const> elements) {
    ensureGStreamer();
    for (const char* element : elements) {
        if (GstElementFactory* factory = gst_element_factory_find(element)) {
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                gst_object_unref(loaded);
            gst_object_unref(factory);
        }
    }
    if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr)) {
        gst_object_ref_sink(dtls);
        gst_object_unref(dtls);
    }
}

using PromiseReply = std::function<void(GstPromise*)>;

// A promise's reply handed to a function; the box is freed with the promise. The caller holds
// the first reference and lets it go once it has handed the promise to the element, which keeps
// its own until it replies.
inline GstPromise* promiseWith(PromiseReply reply) {
    auto* box = new PromiseReply(std::move(reply));
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) { (*static_cast<PromiseReply*>(data))(promise); },
        box, [](gpointer data) { delete static_cast<PromiseReply*>(data); });
}

// Makes the owner's local description of the kind ("offer" or "answer") and sets it; done gets
// its SDP, or none when it could not be made. Nothing is called once the owner is gone.
template <typename Owner>
void createLocalDescription(const std::shared_ptr<Owner>& owner, const char* kind,
                            std::function<void(std::optional<std::string>)> done) {
    std::weak_ptr<Owner> weak = owner;
    const std::string field = kind;
    GstPromise* created = promiseWith([weak, field, done](GstPromise* promise) {
        auto self = weak.lock();
        if (!self)
            return;
        GstWebRTCSessionDescription* description = nullptr;
        const GstStructure* reply = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED
                                        ? gst_promise_get_reply(promise)
                                        : nullptr;
        if (reply)
            gst_structure_get(reply, field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                              &description, nullptr);
        if (!description) {
            done(std::nullopt);
            return;
        }
        g_signal_emit_by_name(self->webrtc, "set-local-description", description, nullptr);
        gchar* text = gst_sdp_message_as_text(description->sdp);
        std::string sdp = text ? text : "";
        g_free(text);
        gst_webrtc_session_description_free(description);
        done(std::move(sdp));
    });
    g_signal_emit_by_name(owner->webrtc, ("create-" + field).c_str(), nullptr, created);
    gst_promise_unref(created);
}

// A peer's pipeline with its max-bundle webrtcbin of host candidates only, and the callbacks
// for its candidates and states, which nothing calls once stop has begun. Callbacks has
// onCandidate and onState; State has connected, failed and closed.
template <typename Callbacks, typename State>
struct PeerCore {
    Callbacks callbacks;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    // Guards the callbacks: stop clears live before the pipeline stops.
    std::mutex mutex;
    bool live = true;
    bool reportedEnd = false;

    PeerCore() = default;
    PeerCore(const PeerCore&) = delete;
    PeerCore& operator=(const PeerCore&) = delete;
    ~PeerCore() {
        if (pipeline)
            gst_object_unref(pipeline);
    }

    void build(const char* name) {
        pipeline = gst_pipeline_new(name);
        gst_object_ref_sink(pipeline);
        webrtc = gst_element_factory_make("webrtcbin", "webrtc");
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        keepHostCandidatesOnly(webrtc);
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onCandidate), this);
        g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), this);
        g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), this);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
        gst_object_unref(bus);
    }

    // Ends the callbacks and the pipeline; blocks until GStreamer's threads have let go.
    void stop() {
        {
            std::lock_guard lock(mutex);
            live = false;
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }

    template <typename Body>
    void withCallbacks(Body body) {
        std::lock_guard lock(mutex);
        if (live)
            body(callbacks);
    }

    // A failure or the close is reported once.
    void report(State state, const std::string& reason) {
        withCallbacks([&](Callbacks& c) {
            if (state == State::failed || state == State::closed) {
                if (reportedEnd)
                    return;
                reportedEnd = true;
            }
            if (c.onState)
                c.onState(state, reason);
        });
    }

    static void onCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        auto* self = static_cast<PeerCore*>(data);
        const std::string text = candidate ? candidate : "";
        self->withCallbacks([&](Callbacks& c) {
            if (c.onCandidate)
                c.onCandidate(mline, text);
        });
    }

    static void onGatheringState(GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCICEGatheringState state;
        g_object_get(element, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            onCandidate(element, 0, nullptr, data);
    }

    static void onConnectionState(GstElement* element, GParamSpec*, gpointer data) {
        auto* self = static_cast<PeerCore*>(data);
        GstWebRTCPeerConnectionState state;
        g_object_get(element, "connection-state", &state, nullptr);
        if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
            self->report(State::connected, "");
        else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
            self->report(State::failed, "connection failed");
        else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
            self->report(State::closed, "connection closed");
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<PeerCore*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            self->report(State::failed, error ? error->message : "pipeline error");
            g_clear_error(&error);
        }
        return GST_BUS_PASS;
    }
};

}  // namespace lumetra::rtc
