/*
 * Drives webrtcbin as the offering side with two data channels and turns its signals into
 * callbacks. make starts the pipeline and creates the channels; offer, setAnswer and
 * addRemoteCandidate then negotiate, and send works once a channel is open. Candidates, states,
 * openings and messages pass through withCallbacks, which holds the mutex and checks live. Those
 * callbacks must therefore not call send or close, which lock the same mutex.
 */
#include "Platform/RTC/WebRTCDataPeer.h"

#include "Platform/RTC/WebRTCGst.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <mutex>

namespace lumetra {

using rtc::promiseWith;

struct WebRTCDataPeer::Impl : rtc::PeerCore<WebRTCDataPeer::Callbacks, WebRTCDataPeer::State> {
    // Under mutex once made.
    GstWebRTCDataChannel* reliable = nullptr;
    GstWebRTCDataChannel* lossy = nullptr;

    // Drops the references that create-data-channel handed over, before the base destructor
    // releases the pipeline.
    ~Impl() {
        for (auto* channel : {reliable, lossy}) {
            if (channel)
                g_object_unref(channel);
        }
    }

    static void onData(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty GBytes may have a null data pointer, which std::string must not be given. The
        // copy lets the message outlive the signal.
        const std::string message(raw ? raw : "", raw ? size : 0);
        self->withCallbacks([&](Callbacks& c) {
            if (c.onMessage)
                c.onMessage(channel == self->reliable, message);
        });
    }

    static void onOpen(GstWebRTCDataChannel* channel, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->withCallbacks([&](Callbacks& c) {
            if (c.onOpen)
                c.onOpen(channel == self->reliable);
        });
    }

    GstWebRTCDataChannel* makeChannel(const char* label, bool ordered) {
        // The ordered channel sets no retransmission limit; the other gets 0, so a lost message is
        // not sent again.
        GstStructure* options =
            ordered ? gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr)
                    : gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE,
                                        "max-retransmits", G_TYPE_INT, 0, nullptr);
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(webrtc, "create-data-channel", label, options, &channel);
        gst_structure_free(options);
        if (channel) {
            // Connected before the peer has made an offer, so the opening cannot be missed.
            g_signal_connect(channel, "on-message-data", G_CALLBACK(onData), this);
            g_signal_connect(channel, "on-open", G_CALLBACK(onOpen), this);
        }
        return channel;
    }
};

std::expected<std::unique_ptr<WebRTCDataPeer>, std::string> WebRTCDataPeer::make(
    Callbacks callbacks) {
    // webrtcbin needs the SCTP elements for data channels; asking first gives an error that names
    // the missing one.
    if (auto missing = rtc::missingElement({"webrtcbin", "sctpenc", "sctpdec"}))
        return std::unexpected(*missing);
    auto impl = std::make_shared<Impl>();
    impl->callbacks = std::move(callbacks);
    impl->build("data-peer");
    if (gst_element_set_state(impl->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return std::unexpected(std::string("the data peer's pipeline did not start"));
    {
        // Held until both pointers are set: a handler that runs early waits in withCallbacks and
        // then compares its channel with the final value.
        std::lock_guard lock(impl->mutex);
        impl->reliable = impl->makeChannel(reliableLabel, true);
        impl->lossy = impl->makeChannel(lossyLabel, false);
    }
    if (!impl->reliable || !impl->lossy) {
        // The Impl goes away on return, and GStreamer wants an element in the NULL state before
        // its last reference is dropped.
        gst_element_set_state(impl->pipeline, GST_STATE_NULL);
        return std::unexpected(std::string("the data channels could not be made"));
    }
    return std::unique_ptr<WebRTCDataPeer>(new WebRTCDataPeer(std::move(impl)));
}

WebRTCDataPeer::~WebRTCDataPeer() {
    close();
}

// The completion does not go through withCallbacks, so it runs without the mutex. The peer must
// not be closed yet, since close empties impl_.
void WebRTCDataPeer::offer(SDPCompletion completion) {
    rtc::createLocalDescription(impl_, "offer", [completion](std::optional<std::string> sdp) {
        if (!sdp) {
            completion(std::unexpected(std::string("no offer could be made")));
            return;
        }
        completion(std::move(*sdp));
    });
}

bool WebRTCDataPeer::setAnswer(const std::string& answer) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    // A text that parses but has no media section is refused too. Until the session description
    // takes the message over, it is ours to free.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(answer.data()),
                                     guint(answer.size()), sdp) != GST_SDP_OK ||
        gst_sdp_message_medias_len(sdp) == 0) {
        gst_sdp_message_free(sdp);
        return false;
    }
    GstWebRTCSessionDescription* description =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    // No promise is passed, so true means the answer was handed over, not that it was applied.
    g_signal_emit_by_name(impl_->webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
    return true;
}

void WebRTCDataPeer::addRemoteCandidate(unsigned mline, const std::string& candidate) {
    if (!candidate.empty())
        g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", mline, candidate.c_str());
}

bool WebRTCDataPeer::send(bool reliable, const std::string& bytes) {
    if (!impl_)
        return false;
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->live)
            return false;
        channel = reliable ? impl_->reliable : impl_->lossy;
        // Our own reference keeps the channel alive if close runs meanwhile, so the lock can be
        // released before calling into GStreamer.
        g_object_ref(channel);
    }
    GstWebRTCDataChannelState state;
    g_object_get(channel, "ready-state", &state, nullptr);
    bool sent = false;
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        sent = gst_webrtc_data_channel_send_data_full(channel, data, nullptr);
        g_bytes_unref(data);
    }
    g_object_unref(channel);
    return sent;
}

void WebRTCDataPeer::close() {
    if (!impl_)
        return;
    // The signal handlers hold a plain pointer to the Impl, so they must be stopped before it is
    // released. A second call finds impl_ empty and returns, which lets the destructor follow an
    // explicit close.
    impl_->stop();
    impl_.reset();
}

}  // namespace lumetra
