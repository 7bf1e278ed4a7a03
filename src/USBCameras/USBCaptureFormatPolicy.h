#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

// A duration as value / timescale seconds; V4L2's timeperframe is numerator / denominator.
struct RationalTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;

    double seconds() const { return timescale == 0 ? 0 : double(value) / double(timescale); }
    // Compares the durations, not the fields.
    friend bool operator<(const RationalTime& a, const RationalTime& b) {
        return __int128(a.value) * b.timescale < __int128(b.value) * a.timescale;
    }
    bool operator==(const RationalTime&) const = default;
};

// Which capture format a camera uses, and at which rate, for its USB bus and hub. Pure
// functions; any thread.
namespace USBCaptureFormatPolicy {

enum class USBSpeed { low = 0, full = 1, high = 2, superSpeed = 3, superSpeedPlus = 4 };
std::optional<USBSpeed> usbSpeed(int rawValue);
// An absent speed counts as SuperSpeed.
bool isBelowSuperSpeed(std::optional<USBSpeed> speed);

struct FrameRateRange {
    double min = 0;
    double max = 0;
    RationalTime minDuration;  // belongs to max
    RationalTime maxDuration;  // belongs to min
    bool operator==(const FrameRateRange&) const = default;
};

struct Descriptor {
    std::int64_t index = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t subType = 0;
    std::vector<FrameRateRange> frameRateRanges;
    bool operator==(const Descriptor&) const = default;

    // Up to four UTF-8 bytes, first in the most significant byte.
    static std::uint32_t fourCC(std::string_view text);
};

struct BusContext {
    std::optional<USBSpeed> speed;
    int camerasOnSameHub = 1;
};

struct Selection {
    std::int64_t descriptorIndex = 0;
    double fps = 0;
    bool operator==(const Selection&) const = default;
};

struct ApplyTracker {
    std::optional<Selection> applied;
    int applyCount = 0;
    bool operator==(const ApplyTracker&) const = default;
};

struct RequestedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Bytes per pixel on the bus: 2 for packed 4:2:2 and RGB, 1.5 for NV12 ('420v', '420f'),
// which V4L2 carries uncompressed, 0.25 for compressed video.
double bytesPerPixel(std::uint32_t subType);

std::optional<Selection> select(const std::vector<Descriptor>& descriptors,
                                const BusContext& context,
                                std::optional<RequestedSize> size = std::nullopt);
std::optional<RationalTime> frameDuration(double fps, const std::vector<FrameRateRange>& ranges);
// "1920x1080 @30 420v"; a code that is not ASCII shows "????".
std::string formatText(std::int64_t width, std::int64_t height, double fps, std::uint32_t subType);

// "0x" + location (hex) + vendor and product (eight hex digits).
std::optional<std::uint32_t> locationID(std::string_view uniqueID);
// The location ID of the hub the device is plugged into; none on a root port.
std::optional<std::uint32_t> hubKey(std::uint32_t locationID);

struct HubMember {
    std::uint32_t locationID = 0;
    std::optional<USBSpeed> speed;
};
// Cameras below SuperSpeed that share a hub with another, mapped to the count on that hub.
std::map<std::string, int> camerasSharingUSB2Hub(const std::map<std::string, HubMember>& cameras);
std::string sharedHubWarning(int cameraCount);

}  // namespace USBCaptureFormatPolicy

}  // namespace lumetra
