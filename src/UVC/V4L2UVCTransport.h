#pragma once

#include "Platform/Camera/V4L2Device.h"
#include "UVC/UVCDescriptorParser.h"
#include "UVC/UVCTransport.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace lumetra {

// The camera's UVC class requests, carried as the matching V4L2 controls of its capture node
// (uvcvideo holds the Video Control interface, and its raw query ioctl reaches only extension
// units). The node is opened beside any streaming descriptor. Requests are decoded by selector
// and entity against the layout; GET_MIN/MAX/RES/DEF come from QUERYCTRL, GET_CUR from G_CTRL,
// SET_CUR goes to S_CTRL. The auto-exposure mode is the exposure menu, its entries translated to
// and from the UVC mode bits. The time-out per request is uvcvideo's own.
class V4L2UVCTransport final : public UVCTransport {
public:
    static UVCResult<std::unique_ptr<V4L2UVCTransport>> open(V4L2DeviceOpener& opener,
                                                             const std::string& devicePath,
                                                             const UVCControlLayout& layout);
    ~V4L2UVCTransport() override;

    UVCResult<std::vector<std::uint8_t>> controlRequest(
        std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
        int length, const std::optional<std::vector<std::uint8_t>>& data) override;
    void close() override;
    // Present on the node and not disabled, as read when the transport opened.
    bool offers(UVCControlKind kind) const override { return present_.contains(kind); }

    // The V4L2 control that stands for a kind.
    static std::uint32_t controlID(UVCControlKind kind);
    // The exposure menu's entry for a UVC mode bit, and back.
    static std::optional<std::uint32_t> menuIndex(std::int64_t modeBit);
    static std::optional<std::int64_t> modeBit(std::int64_t menuIndex);

private:
    V4L2UVCTransport(std::shared_ptr<V4L2Device> device, UVCControlLayout layout);
    UVCResult<std::int64_t> read(V4L2Device& device, UVCControlKind kind, std::uint8_t request);
    UVCResult<void> write(V4L2Device& device, UVCControlKind kind, std::int64_t value);
    static UVCError failure(std::uint8_t request, int code);

    UVCControlLayout layout_;
    std::set<UVCControlKind> present_;
    std::mutex lock_;
    bool closed_ = false;
    // Shared with a request in flight, so that close on another thread never frees it under one.
    std::shared_ptr<V4L2Device> device_;
};

}  // namespace lumetra
