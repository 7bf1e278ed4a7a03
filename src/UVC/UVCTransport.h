#pragma once

#include "UVC/UVCControlKind.h"
#include "UVC/UVCError.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra {

// Carries class-specific control requests to one camera. The camera's serial queue keeps the
// requests one after another; close may come from any thread.
class UVCTransport {
public:
    virtual ~UVCTransport() = default;

    // The bytes received (empty for host-to-device requests).
    virtual UVCResult<std::vector<std::uint8_t>> controlRequest(
        std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
        int length, const std::optional<std::vector<std::uint8_t>>& data) = 0;
    virtual void close() {}
    // Whether the device itself offers the control, beside what its descriptors claim. A
    // transport that cannot tell answers true.
    virtual bool offers(UVCControlKind) const { return true; }
};

}  // namespace lumetra
