// "webrtc-race": a counter that the main thread and the reply of a webrtcbin "create-offer"
// promise (on the element's own thread) both change, with nothing between them that orders the
// two. Exits 0 once the reply came, 3 when webrtcbin is missing or did not reply in time; the
// thread sanitizer reports the race in lumetraRaceInOfferReply and exits with its own code.
#include "TestChild.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <future>

namespace {

int unguardedCount = 0;
std::promise<void> replied;

}  // namespace

// External and not inlined: the report names it.
__attribute__((noinline)) void lumetraRaceInOfferReply(GstPromise*, gpointer) {
    ++unguardedCount;
    replied.set_value();
}

namespace {

int webrtcRace(int, char**) {
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc) {
        gst_object_unref(pipeline);
        return 3;
    }
    gst_bin_add(GST_BIN(pipeline), webrtc);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(pipeline);
        return 3;
    }
    GstPromise* promise =
        gst_promise_new_with_change_func(lumetraRaceInOfferReply, nullptr, nullptr);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    // After the hand-over: nothing the sanitizer sees orders this against the reply.
    ++unguardedCount;
    gst_promise_unref(promise);
    const bool ok =
        replied.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? 0 : 3;
}

const int registered = registerTestChildMode("webrtc-race", webrtcRace);

}  // namespace
