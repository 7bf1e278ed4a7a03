/*
 * Builds the payloads of FLV audio and video tags by putting a short header in front of bytes that
 * pass through unchanged; the result is a fresh vector that owns its copy.
 */
#include "Output/Stream/FLVTag.h"

namespace lumetra::FLVTag {

namespace {
std::vector<std::uint8_t> prefixed(std::initializer_list<std::uint8_t> header,
                                   std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out;
    out.reserve(header.size() + body.size());
    out.insert(out.end(), header);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
}  // namespace

std::vector<std::uint8_t> avcSequenceHeader(std::span<const std::uint8_t> avcC) {
    return prefixed({0x17, 0x00, 0x00, 0x00, 0x00}, avcC);
}

std::vector<std::uint8_t> avcNALUs(std::span<const std::uint8_t> nalus, bool keyframe,
                                   std::int32_t compositionTime) {
    // Unsigned, so that the shifts work on the two's complement bits: 40 gives 00 00 28 and -1
    // gives FF FF FF.
    const auto time = std::uint32_t(compositionTime);
    return prefixed({std::uint8_t(keyframe ? 0x17 : 0x27), 0x01, std::uint8_t(time >> 16),
                     std::uint8_t(time >> 8), std::uint8_t(time)},
                    nalus);
}

std::vector<std::uint8_t> aacSequenceHeader(std::span<const std::uint8_t> audioSpecificConfig) {
    return prefixed({0xAF, 0x00}, audioSpecificConfig);
}

std::vector<std::uint8_t> aacRaw(std::span<const std::uint8_t> frame) {
    return prefixed({0xAF, 0x01}, frame);
}

}  // namespace lumetra::FLVTag
