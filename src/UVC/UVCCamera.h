#pragma once

#include "UVC/UVCControlKind.h"
#include "UVC/UVCDescriptorParser.h"
#include "UVC/UVCError.h"
#include "UVC/UVCTransport.h"

#include <memory>
#include <set>

namespace lumetra {

// One opened camera: the ranges and values of its five controls over class requests. Owns its
// transport; calls come from one thread at a time (the controls queue), close from any.
class UVCCamera {
public:
    UVCCamera(std::unique_ptr<UVCTransport> transport, UVCControlLayout layout);
    ~UVCCamera();
    UVCCamera(UVCCamera&&) = default;
    UVCCamera& operator=(UVCCamera&&) = default;

    const UVCControlLayout& layout() const { return layout_; }

    // The layout's entity and bmControls bit, and the transport's own word; no request.
    bool supports(UVCControlKind kind) const;
    std::set<UVCControlKind> supported() const;

    UVCResult<std::int64_t> get(UVCControlKind kind);
    // For aeMode: res is the supported-mode bitmap, min and max its lowest and highest bit.
    UVCResult<UVCControlRange> range(UVCControlKind kind);
    // Not clamped here.
    UVCResult<void> set(UVCControlKind kind, std::int64_t value);
    void close();

private:
    std::optional<std::uint8_t> entityID(UVCControlKind kind) const;
    UVCResult<std::int64_t> read(UVCControlKind kind, std::uint8_t request);

    std::unique_ptr<UVCTransport> transport_;
    UVCControlLayout layout_;
};

}  // namespace lumetra
