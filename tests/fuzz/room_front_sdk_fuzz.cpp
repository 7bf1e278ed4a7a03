// A phone's binary WebSocket frame and data-channel packet through the SDK's protobuf codec:
// decoding never crashes, every failure is an error the codec can answer with, and the limits
// hold on what is decoded (sizes, layers, dimensions).
#include "RoomFront/FrontProtocolSDK.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the same bytes through two separate decoders, decode for requests and decodeData for
// packets. A failure in the first does not end the run, so each input reaches both. What decodes
// is checked against the limits and, for pings and packets, used to build a reply or an outgoing
// message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    // Built with an explicit size, so zero bytes inside the binary input are kept.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const FrontProtocolSDK codec;

    const auto decoded = codec.decode(bytes);
    if (!decoded) {
        const auto& error = decoded.error();
        require(error.code == "bad-request" || error.code == "too-large");
        (void)codec.error(error.rid, error.code, error.message);
    } else {
        const auto& request = *decoded;
        require(!request.typeName.empty());
        require(request.sdp.size() <= FrontProtocolSDK::sdpLimit);
        require(!request.candidate || request.candidate->size() <= FrontProtocolSDK::candidateLimit);
        require(request.cid.size() <= 256);
        require(request.layers.size() <= 3);
        // The shift binds tighter than the comparison, so the bound is 65536 itself: 65536 passes
        // and 65537 fails.
        require(request.width >= 0 && request.width <= 1 << 16);
        require(request.height >= 0 && request.height <= 1 << 16);
        for (const auto& layer : request.layers) {
            require(layer.quality >= 0 && layer.quality <= 2);
            require(layer.width >= 0 && layer.height >= 0 && layer.bitrate >= 0);
        }
        if (request.type == FrontRequest::Type::ping) {
            (void)codec.pongFor(request, 1.5);
        }
    }

    const auto packet = codec.decodeData(bytes);
    if (packet) {
        require(packet->payload.size() <= FrontProtocolSDK::payloadLimit);
        // A decoded packet must not name its own sender. Both fields are filled in on a copy below
        // before the packet is encoded again.
        require(packet->fromIdentity.empty() && packet->fromSid.empty());
        FrontDataPacket stamped = *packet;
        stamped.fromIdentity = "phone";
        stamped.fromSid = "PA_phone";
        require(!codec.data(stamped).empty());
    } else {
        const auto& error = packet.error();
        require(error.code == "bad-request" || error.code == "too-large");
    }
    return 0;
}
