// Bytes of a connection through the control server's request framing and head parser, fed in
// read sizes that the input's first bytes choose: framing piece by piece yields the same
// requests, in the same order, with the same final error, as framing everything at once.
#include "Control/Transports/HTTPFraming.h"
#include "Control/Transports/HTTPRequest.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace lumetra;

struct Outcome {
    std::vector<std::vector<std::uint8_t>> requests;
    bool failed = false;
    HTTPFramingError error = HTTPFramingError::invalidContentLength;
};

// Takes every request the buffer now holds; false once framing has failed.
bool drain(ReceiveBuffer& buffer, Outcome& outcome) {
    while (true) {
        auto result = takeHTTPRequest(buffer);
        if (result.kind == HTTPFramingResult::Kind::needMore) {
            buffer.compact();
            return true;
        }
        if (result.kind == HTTPFramingResult::Kind::error) {
            outcome.failed = true;
            outcome.error = result.error;
            return false;
        }
        fuzz::require(result.header.size() <= HTTPFramingLimits::headerBlock);
        fuzz::require(!result.body || result.body->size() <= HTTPFramingLimits::body);
        const auto request = HTTPRequest::parse(result.header, result.body);
        if (request) {
            fuzz::require(!request->method.empty() && !request->target.empty());
            (void)request->isWebSocketUpgrade();
        }
        auto whole = result.header;
        if (result.body) {
            whole.insert(whole.end(), result.body->begin(), result.body->end());
        }
        outcome.requests.push_back(std::move(whole));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t seed = std::uint32_t(data[0]) << 8 | data[1];
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    Outcome atOnce;
    ReceiveBuffer whole;
    whole.append(stream);
    drain(whole, atOnce);

    Outcome inPieces;
    ReceiveBuffer buffer;
    std::uint32_t state = seed | 1;
    std::size_t offset = 0;
    while (offset < stream.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t read = 1 + (state >> 16) % 4096;
        const auto piece = stream.subspan(offset, std::min(read, stream.size() - offset));
        offset += piece.size();
        buffer.append(piece);
        if (!drain(buffer, inPieces)) {
            break;
        }
    }
    fuzz::require(inPieces.requests == atOnce.requests);
    fuzz::require(inPieces.failed == atOnce.failed);
    fuzz::require(!atOnce.failed || inPieces.error == atOnce.error);
    return 0;
}
