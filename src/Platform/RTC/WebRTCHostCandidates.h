#pragma once

struct _GstElement;

namespace lumetra {

// Gathers host candidates only: no UPnP mapping of the agent's ports on the router (and no
// UPnP thread, which the ICE agent otherwise leaves behind). For every webrtcbin we make.
void keepHostCandidatesOnly(_GstElement* webrtcbin);

} // namespace lumetra
