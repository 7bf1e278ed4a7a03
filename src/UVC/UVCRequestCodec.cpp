/*
 * Builds class requests and converts control values to and from wire bytes, taking selector and
 * length from the attributes table. The V4L2 transport uses the same conversions in reverse: it
 * decodes the payload of a SET and encodes the reply to a GET.
 */
#include "UVC/UVCRequestCodec.h"

namespace lumetra {

UVCRequestCodec::Request UVCRequestCodec::get(std::uint8_t code, UVCControlKind kind,
                                              std::uint8_t unitID, std::uint8_t interface) {
    // For gain on unit 2, interface 0, this gives value 0x0400, index 0x0200 and length 2.
    const auto& a = attributes(kind);
    return Request{getRequestType, code,        wValue(a.selector), wIndex(unitID, interface),
                   a.length,       std::nullopt};
}

UVCRequestCodec::Request UVCRequestCodec::set(std::int64_t value, UVCControlKind kind,
                                              std::uint8_t unitID, std::uint8_t interface) {
    const auto& a = attributes(kind);
    return Request{setRequestType,     setCur,
                   wValue(a.selector), wIndex(unitID, interface),
                   a.length,           encode(value, kind)};
}

std::vector<std::uint8_t> UVCRequestCodec::encode(std::int64_t value, UVCControlKind kind) {
    const int n = attributes(kind).length;
    // The unsigned form makes the shifts plain two's complement: brightness -10 becomes F6 FF.
    const auto bits = static_cast<std::uint64_t>(value);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        bytes[static_cast<std::size_t>(i)] = std::uint8_t((bits >> (8 * i)) & 0xff);
    }
    return bytes;
}

UVCResult<std::int64_t> UVCRequestCodec::decode(std::span<const std::uint8_t> bytes,
                                                UVCControlKind kind) {
    const int n = attributes(kind).length;
    if (bytes.size() < static_cast<std::size_t>(n)) {
        return std::unexpected(UVCError::shortResponse(n, std::int64_t(bytes.size())));
    }
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        value |= std::uint64_t(bytes[static_cast<std::size_t>(i)]) << (8 * i);
    }
    // Brightness is the table's one signed control. F6 FF reads as 65526, and subtracting 65536
    // gives -10; the other controls stay unsigned.
    if (kind == UVCControlKind::brightness && (value & 0x8000) != 0) {
        return std::int64_t(value) - 0x10000;
    }
    return std::int64_t(value);
}

}  // namespace lumetra
