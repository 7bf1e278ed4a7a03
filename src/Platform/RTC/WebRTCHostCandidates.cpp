/*
 * Switches UPnP off on the ICE agent inside a webrtcbin, reaching the agent through nested object
 * properties and changing nothing when one of them is absent.
 */
#include "Platform/RTC/WebRTCHostCandidates.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace lumetra {

void keepHostCandidatesOnly(GstElement* webrtcbin) {
    GstWebRTCICE* ice = nullptr;
    // g_object_get hands back a new reference, which the unref at the end returns.
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                g_object_set(agent, "upnp", FALSE, nullptr);
            g_object_unref(agent);
        }
    }
    gst_object_unref(ice);
}

} // namespace lumetra
