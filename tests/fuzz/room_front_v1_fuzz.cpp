// A guest's WebSocket text through the room front's JSON codec: decoding never throws or
// crashes, a failure is "bad-request" or "too-large" and its error message is JSON, the limits
// hold on what is decoded, and a request id is repeated as valid JSON.
#include "RoomFront/FrontProtocolV1.h"

#include "fuzz/support/FuzzRequire.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes the input once as a guest's message. A failure has only its error reply checked and ends
// the run; a request goes on to the size limits, and then its fields are fed to the encoders whose
// output must parse as JSON again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FrontProtocolV1 codec;

    const auto decoded = codec.decode(text);
    if (!decoded) {
        const auto& error = decoded.error();
        require(error.code == "bad-request" || error.code == "too-large");
        // With exceptions turned off, parse returns a discarded value for malformed text, which
        // is_object then rejects. That test has to come first, because value() throws on anything
        // but an object.
        const auto answer = nlohmann::json::parse(codec.error(error.rid, error.code, error.message),
                                                  nullptr, false);
        require(answer.is_object() && answer.value("type", "") == "error");
        return 0;
    }
    const auto& request = *decoded;
    require(request.sdp.size() <= FrontProtocolV1::sdpLimit);
    require(request.packet.payload.size() <= FrontProtocolV1::payloadLimit);
    require(!request.candidate || request.candidate->size() <= FrontProtocolV1::payloadLimit);
    require(request.metadata.size() <= FrontRoom::metadataLimit);
    require(request.width >= 0 && request.width <= 16384);
    require(request.height >= 0 && request.height <= 16384);
    // The id is held as JSON text, not as a bare string: 7 and "a" with its quotes pass, while an
    // unquoted a does not parse and 1.5 is no integer.
    if (request.rid) {
        const auto rid = nlohmann::json::parse(*request.rid, nullptr, false);
        require(rid.is_string() || rid.is_number_integer());
        // Built for a request of any type that carries an id, so the answer encoder also meets
        // track ids and SDP text that came straight from the input.
        const auto answer =
            nlohmann::json::parse(codec.publishAnswer(request.rid, request.trackSid, request.sdp),
                                  nullptr, false);
        require(answer.is_object() && answer.contains("rid"));
    }
    using T = FrontRequest::Type;
    if (request.type == T::trickle) {
        require(nlohmann::json::parse(codec.trickle(request.trackSid, request.candidate), nullptr,
                                      false)
                    .is_object());
    }
    if (request.type == T::data) {
        // Copied because request is const, then given a sender before it is encoded.
        FrontDataPacket packet = request.packet;
        packet.fromIdentity = "guest";
        packet.fromSid = "PA_guest";
        require(nlohmann::json::parse(codec.data(packet), nullptr, false).is_object());
    }
    return 0;
}
