/*
 * Negotiation runs on the caller's thread, while candidates, gathering changes, data channels and
 * messages come in through GStreamer signals. Candidates go straight to the test's callback; the
 * other handlers record what they get under one mutex and wake one condition variable, on which
 * the waiting methods block with a time limit. A test sets the callback, hands over the peer's
 * offer, adds the peer's candidates if they come separately, then waits for channels or messages.
 * What arrived before a wait began is kept and counts for it.
 */
#pragma once

// The answering side of a data-only WebRTC connection for tests, as a phone's subscriber
// connection is: it answers an offer through a webrtcbin of its own, takes the data channels the
// offerer made and keeps what arrives on each, by label.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "Platform/RTC/WebRTCHostCandidates.h"
#include "TestSupport/WebRTCTestSDP.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// The signal handlers hold a plain pointer to this object, so it must stay at its address until
// the destructor has stopped the pipeline; the mutex member already rules out copying and moving.
class WebRTCTestDataAnswerer {
public:
    // Candidates come on GStreamer's threads.
    std::function<void(unsigned mline, const std::string& candidate)> onCandidate;

    WebRTCTestDataAnswerer() {
        gst_init(nullptr, nullptr);
        pipeline_ = gst_pipeline_new("answerer");
        // A new pipeline has a floating reference; sinking it makes this object the owner, matched
        // by the unref in the destructor.
        gst_object_ref_sink(pipeline_);
        webrtc_ = gst_element_factory_make("webrtcbin", "answer");
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        // The bin takes over the element's floating reference, so webrtc_ is a borrowed pointer,
        // valid as long as the pipeline, and is not unreferenced separately.
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        keepHostCandidatesOnly(webrtc_);
        g_signal_connect(webrtc_, "on-ice-candidate",
                         G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                             auto* self = static_cast<WebRTCTestDataAnswerer*>(data);
                             // The callback runs with the mutex held, so the destructor cannot
                             // clear it in the middle of a call. It must therefore not call a
                             // method that locks the same mutex, such as await or reliabilityOf;
                             // addCandidate takes no lock.
                             std::lock_guard lock(self->mutex_);
                             if (self->onCandidate)
                                 self->onCandidate(mline, candidate);
                         }),
                         this);
        g_signal_connect(webrtc_, "notify::ice-gathering-state",
                         G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                             auto* self = static_cast<WebRTCTestDataAnswerer*>(data);
                             GstWebRTCICEGatheringState state;
                             g_object_get(element, "ice-gathering-state", &state, nullptr);
                             std::lock_guard lock(self->mutex_);
                             if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                                 self->gathered_ = true;
                             // Wakes waiters on each state change; they test their own condition
                             // again, so an early wake-up does no harm.
                             self->changed_.notify_all();
                         }),
                         this);
        g_signal_connect(
            webrtc_, "on-data-channel",
            G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
                auto* self = static_cast<WebRTCTestDataAnswerer*>(data);
                // Connected before the channel is listed, so a test that sees the channel in
                // awaitChannels knows its messages are already being collected. This signal
                // carries binary messages; text messages have a signal of their own, which is not
                // connected here.
                g_signal_connect(channel, "on-message-data",
                                 G_CALLBACK(WebRTCTestDataAnswerer::onData), self);
                std::lock_guard lock(self->mutex_);
                // The signal only lends the channel, so a reference is taken here and dropped in
                // the destructor.
                self->channels_.push_back(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
                self->changed_.notify_all();
            }),
            this);
        // Started last, once the handlers are in place, so that no signal is missed.
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~WebRTCTestDataAnswerer() {
        {
            // Taking the lock waits for a candidate callback in progress; later candidates find no
            // callback. The lock is released before the state change, because a handler on a
            // streaming thread may need it for the shutdown to finish.
            std::lock_guard lock(mutex_);
            onCandidate = nullptr;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        for (auto* channel : channels_)
            g_object_unref(channel);
        gst_object_unref(pipeline_);
    }

    // Sets the offer and answers it; the answer's SDP, empty when none came in time.
    std::string answer(const std::string& offer) {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(offer.data()),
                                     guint(offer.size()), sdp);
        // The description takes ownership of the parsed message, so freeing the description below
        // frees both.
        auto* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        GstPromise* set = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "set-remote-description", description, set);
        // The answer is built from the remote description, so that must be applied before
        // create-answer is emitted.
        gst_promise_wait(set);
        gst_promise_unref(set);
        gst_webrtc_session_description_free(description);
        GstPromise* created = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "create-answer", nullptr, created);
        if (gst_promise_wait(created) != GST_PROMISE_RESULT_REPLIED) {
            gst_promise_unref(created);
            return {};
        }
        GstWebRTCSessionDescription* answer = nullptr;
        // This hands out a copy of the description, which outlives the promise and is freed here.
        // A reply without an answer field leaves the pointer null and gives an empty result.
        gst_structure_get(gst_promise_get_reply(created), "answer",
                          GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(created);
        if (!answer)
            return {};
        // Setting the local description starts candidate gathering. Nothing waits for it, so the
        // text returned below comes from the answer as created, without waiting for candidates.
        g_signal_emit_by_name(webrtc_, "set-local-description", answer, nullptr);
        gchar* text = gst_sdp_message_as_text(answer->sdp);
        std::string out = text;
        g_free(text);
        gst_webrtc_session_description_free(answer);
        return out;
    }
    // The answer with every local candidate in it, for a peer that is not sent candidates.
    std::string gatheredAnswer(const std::string& offer) {
        if (answer(offer).empty())
            return {};
        {
            std::unique_lock lock(mutex_);
            // The flag is tested before sleeping, so gathering that ended before this line is not
            // missed. After 10 s without completion the result is empty.
            if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return gathered_; }))
                return {};
        }
        return localDescriptionOf(webrtc_);
    }
    void addCandidate(unsigned mline, const std::string& candidate) {
        if (!candidate.empty())
            g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
    }

    // Waits for a message on the channel of the label; the first one not yet taken.
    std::optional<std::string> await(const std::string& label, double seconds = 10) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> out;
        // The condition itself takes the message, under the lock, and turns true at once, so one
        // call removes at most one. With "a" and "b" queued, two calls return "a" then "b", and a
        // third waits for its time limit and returns nothing.
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            auto& queue = messages_[label];
            if (queue.empty())
                return false;
            out = queue.front();
            queue.erase(queue.begin());
            return true;
        });
        return out;
    }
    // The labels of the channels that opened to it, once there are count of them.
    std::vector<std::string> awaitChannels(std::size_t count, double seconds = 10) {
        std::unique_lock lock(mutex_);
        // The wait's result is not looked at: on a timeout the labels so far are returned, so
        // asking for 3 with 2 open gives 2 labels.
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return channels_.size() >= count; });
        std::vector<std::string> labels;
        for (auto* channel : channels_)
            labels.push_back(labelOf(channel));
        return labels;
    }
    // Whether the channel of the label is ordered and how often it retransmits (-1: no limit).
    std::pair<bool, int> reliabilityOf(const std::string& label) {
        std::lock_guard lock(mutex_);
        for (auto* channel : channels_) {
            if (labelOf(channel) != label)
                continue;
            gboolean ordered = FALSE;
            gint retransmits = -1;
            g_object_get(channel, "ordered", &ordered, "max-retransmits", &retransmits, nullptr);
            return {ordered != FALSE, retransmits};
        }
        // No channel has this label; -2 tells that apart from -1, a channel without a limit.
        return {false, -2};
    }

private:
    static std::string labelOf(GstWebRTCDataChannel* channel) {
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        std::string out = label ? label : "";
        g_free(label);
        return out;
    }
    static void onData(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
        auto* self = static_cast<WebRTCTestDataAnswerer*>(data);
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::lock_guard lock(self->mutex_);
        // Built from pointer and length, so zero bytes inside a message survive. An empty message
        // may have a null pointer and is kept as an empty string.
        self->messages_[labelOf(channel)].emplace_back(raw ? raw : "", raw ? size : 0);
        self->changed_.notify_all();
    }

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<GstWebRTCDataChannel*> channels_;
    bool gathered_ = false;
    std::map<std::string, std::vector<std::string>> messages_;
};

}  // namespace lumetra::testing
