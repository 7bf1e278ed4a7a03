#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// V4L2 pixel format codes: the four characters with the first in the lowest byte.
constexpr std::uint32_t v4l2FourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t v4l2PixelFormatMJPEG = v4l2FourCC('M', 'J', 'P', 'G');
inline constexpr std::uint32_t v4l2PixelFormatJPEG = v4l2FourCC('J', 'P', 'E', 'G');
inline constexpr std::uint32_t v4l2PixelFormatYUYV = v4l2FourCC('Y', 'U', 'Y', 'V');
inline constexpr std::uint32_t v4l2PixelFormatUYVY = v4l2FourCC('U', 'Y', 'V', 'Y');
inline constexpr std::uint32_t v4l2PixelFormatNV12 = v4l2FourCC('N', 'V', '1', '2');

// A failed call: the errno it set.
struct V4L2Error {
    int code = 0;
    std::string description() const;
    bool operator==(const V4L2Error&) const = default;
};

template <typename T>
using V4L2Result = std::expected<T, V4L2Error>;

struct V4L2Capability {
    std::string driver;
    std::string card;
    std::string busInfo;
    bool videoCapture = false;  // the node's own capabilities, not the device's
    bool streaming = false;
};

struct V4L2Fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
    bool operator==(const V4L2Fraction&) const = default;
};

// A frame size: discrete (width × height) or stepwise from min to max.
struct V4L2FrameSize {
    bool stepwise = false;
    std::uint32_t width = 0, height = 0;  // discrete, or the minimum
    std::uint32_t maxWidth = 0, maxHeight = 0, stepWidth = 1, stepHeight = 1;
    bool operator==(const V4L2FrameSize&) const = default;
};

// A frame interval: discrete, or stepwise/continuous from min to max (seconds per frame).
struct V4L2FrameInterval {
    bool stepwise = false;
    V4L2Fraction min;  // discrete: the interval
    V4L2Fraction max;
    bool operator==(const V4L2FrameInterval&) const = default;
};

struct V4L2PixFormat {
    std::uint32_t pixelFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerLine = 0;
    std::uint32_t sizeImage = 0;
};

struct V4L2DequeuedBuffer {
    std::uint32_t index = 0;
    std::uint32_t bytesUsed = 0;
    std::uint32_t sequence = 0;
    bool error = false;               // V4L2_BUF_FLAG_ERROR
    bool monotonicTimestamp = false;  // V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC
    double timestamp = 0;             // seconds
};

// A control as QUERYCTRL reports it.
struct V4L2ControlInfo {
    std::uint32_t id = 0;
    std::uint32_t type = 0;  // V4L2_CTRL_TYPE_*
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 0;
    std::int32_t defaultValue = 0;
    bool disabled = false;  // V4L2_CTRL_FLAG_DISABLED
    bool operator==(const V4L2ControlInfo&) const = default;
};

// One opened video node, over the ioctls capture needs. One thread at a time (the camera's
// queue); the mapped buffers stay valid until requestBuffers(0) or destruction.
class V4L2Device {
public:
    virtual ~V4L2Device() = default;

    virtual V4L2Result<V4L2Capability> queryCapability() = 0;
    // ENUM_FMT for video capture, in the driver's order.
    virtual V4L2Result<std::vector<std::uint32_t>> enumerateFormats() = 0;
    virtual V4L2Result<std::vector<V4L2FrameSize>> enumerateFrameSizes(
        std::uint32_t pixelFormat) = 0;
    virtual V4L2Result<std::vector<V4L2FrameInterval>> enumerateFrameIntervals(
        std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height) = 0;
    // S_FMT: what the driver settled on.
    virtual V4L2Result<V4L2PixFormat> setFormat(std::uint32_t pixelFormat, std::uint32_t width,
                                                std::uint32_t height) = 0;
    virtual V4L2Result<V4L2PixFormat> getFormat() = 0;
    // S_PARM: the time per frame.
    virtual V4L2Result<void> setFrameInterval(V4L2Fraction timePerFrame) = 0;
    // REQBUFS for mmap buffers: how many the driver gave. 0 frees them (and their mappings).
    virtual V4L2Result<std::uint32_t> requestBuffers(std::uint32_t count) = 0;
    virtual V4L2Result<std::span<const std::uint8_t>> mapBuffer(std::uint32_t index) = 0;
    virtual V4L2Result<void> queueBuffer(std::uint32_t index) = 0;
    // DQBUF without blocking: none when no buffer is ready (EAGAIN).
    virtual V4L2Result<std::optional<V4L2DequeuedBuffer>> dequeueBuffer() = 0;
    virtual V4L2Result<void> streamOn() = 0;
    virtual V4L2Result<void> streamOff() = 0;
    // Readable (POLLIN) when a buffer is ready; POLLERR when the device is gone.
    virtual int pollDescriptor() const = 0;

    // Controls (V4L2_CID_*): QUERYCTRL, QUERYMENU (success when the menu has that entry),
    // G_CTRL and S_CTRL.
    virtual V4L2Result<V4L2ControlInfo> queryControl(std::uint32_t id) = 0;
    virtual V4L2Result<void> queryMenu(std::uint32_t id, std::uint32_t index) = 0;
    virtual V4L2Result<std::int32_t> getControl(std::uint32_t id) = 0;
    virtual V4L2Result<void> setControl(std::uint32_t id, std::int32_t value) = 0;
};

// Opens video nodes: the real one opens /dev/videoN, tests hand out fakes.
class V4L2DeviceOpener {
public:
    virtual ~V4L2DeviceOpener() = default;
    virtual V4L2Result<std::unique_ptr<V4L2Device>> open(const std::string& devicePath) = 0;

    // Opens with O_RDWR | O_NONBLOCK | O_CLOEXEC and issues the real ioctls.
    static std::shared_ptr<V4L2DeviceOpener> system();
};

}  // namespace lumetra
