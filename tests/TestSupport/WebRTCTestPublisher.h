#pragma once

// A sending WebRTC peer for tests: a moving test picture encoded to VP8 and offered through a
// webrtcbin of its own. It answers no picture-loss request, so it sends a key frame every 15
// frames: a subscriber whose first packets came before its decoder was linked decodes soon.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "Platform/RTC/WebRTCHostCandidates.h"
#include "TestSupport/WebRTCTestSDP.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace lumetra::testing {

class WebRTCTestPublisher {
public:
    // Candidates come on GStreamer's threads.
    std::function<void(unsigned mline, const std::string& candidate)> onCandidate;

    // videotestsrc's pattern at that size, 30 frames a second.
    WebRTCTestPublisher(int width, int height, const std::string& pattern = "ball") {
        gst_init(nullptr, nullptr);
        const std::string description =
            "videotestsrc is-live=true pattern=" + pattern +
            " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
            ",framerate=30/1 ! vp8enc deadline=1 keyframe-max-dist=15 ! rtpvp8pay pt=96 ! "
            "application/x-rtp,media=video,encoding-name=VP8,payload=96 ! "
            "webrtcbin name=send bundle-policy=max-bundle";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        g_clear_error(&error);
        webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "send");
        keepHostCandidatesOnly(webrtc_);
        g_signal_connect(webrtc_, "on-ice-candidate",
                         G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                             auto* self = static_cast<WebRTCTestPublisher*>(data);
                             std::lock_guard lock(self->mutex_);
                             if (self->onCandidate)
                                 self->onCandidate(mline, candidate);
                         }),
                         this);
        g_signal_connect(
            webrtc_, "notify::ice-gathering-state",
            G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                auto* self = static_cast<WebRTCTestPublisher*>(data);
                GstWebRTCICEGatheringState state;
                g_object_get(element, "ice-gathering-state", &state, nullptr);
                std::lock_guard lock(self->mutex_);
                if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && !self->complete_) {
                    self->complete_ = true;
                    self->gatheredPromise_.set_value();
                }
            }),
            this);
        g_signal_connect(webrtc_, "on-negotiation-needed",
                         G_CALLBACK(+[](GstElement*, gpointer data) {
                             static_cast<WebRTCTestPublisher*>(data)->makeOffer();
                         }),
                         this);
    }
    ~WebRTCTestPublisher() {
        {
            std::lock_guard lock(mutex_);
            onCandidate = nullptr;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(webrtc_);
        gst_object_unref(pipeline_);
    }

    // Starts the pipeline and waits for its offer (each wait up to the seconds: the first
    // webrtcbin of a process makes its DTLS certificate, seconds on a loaded machine).
    std::string offer(int seconds = 30) {
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        auto future = offer_.get_future();
        if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
            return {};
        return future.get();
    }
    // The offer with every local candidate in it, as a server that does not trickle sends it:
    // starts the pipeline and waits for the gathering to end.
    std::string gatheredOffer(int seconds = 30) {
        if (offer(seconds).empty())
            return {};
        if (gathered_.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
            return {};
        return localDescriptionOf(webrtc_);
    }
    void setAnswer(const std::string& text) {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()),
                                     guint(text.size()), sdp);
        auto* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
        g_signal_emit_by_name(webrtc_, "set-remote-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
    }
    void addCandidate(unsigned mline, const std::string& candidate) {
        if (!candidate.empty())
            g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
    }

private:
    void makeOffer() {
        auto* promise = gst_promise_new_with_change_func(
            [](GstPromise* promise, gpointer data) {
                auto* self = static_cast<WebRTCTestPublisher*>(data);
                GstWebRTCSessionDescription* offer = nullptr;
                gst_structure_get(gst_promise_get_reply(promise), "offer",
                                  GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                gst_promise_unref(promise);
                g_signal_emit_by_name(self->webrtc_, "set-local-description", offer, nullptr);
                gchar* text = gst_sdp_message_as_text(offer->sdp);
                self->offer_.set_value(text);
                g_free(text);
                gst_webrtc_session_description_free(offer);
            },
            this, nullptr);
        g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    }

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::mutex mutex_;
    std::promise<std::string> offer_;
    std::promise<void> gatheredPromise_;
    std::shared_future<void> gathered_ = gatheredPromise_.get_future().share();
    bool complete_ = false;
};

}  // namespace lumetra::testing
