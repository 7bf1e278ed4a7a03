/*
 * Checks the capture format policy on plain values, with no camera or queue. Small builders make
 * descriptors and frame-rate ranges, and a table feeds them to select with a bus speed, a camera
 * count and an optional requested size. Further tests cover the byte costs behind that choice,
 * frame durations and format text. The last ones follow a device from its unique ID through its
 * location and hub key to the cameras it shares a hub with.
 */
#include "USBCameras/USBCaptureFormatPolicy.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace USBCaptureFormatPolicy;

std::uint32_t cc(const char* code) {
    return Descriptor::fourCC(code);
}

// Rates turn into durations, so the ends swap: the highest rate gives the shortest duration.
// range(5, 30) holds 1000/30000 s, then 1000/5000 s.
FrameRateRange range(double min, double max) {
    return {min, max, RationalTime{1000, std::int32_t(max * 1000)},
            RationalTime{1000, std::int32_t(min * 1000)}};
}

Descriptor d(std::int64_t index, std::int64_t w, std::int64_t h, const char* code,
             std::vector<FrameRateRange> ranges = {range(30, 30)}) {
    return {index, w, h, cc(code), std::move(ranges)};
}

struct SelectCase {
    const char* name;
    std::vector<Descriptor> descriptors;
    BusContext context;
    std::optional<RequestedSize> size;
    std::optional<Selection> expected;
};

TEST(USBCaptureFormatPolicy, SelectionTable) {
    const BusContext high{USBSpeed::high, 1};
    const BusContext highShared{USBSpeed::high, 2};
    const BusContext super{USBSpeed::superSpeed, 1};
    const BusContext unknown{std::nullopt, 1};
    // Many rows set one rule against another that would decide otherwise. 1366x768 has a ratio of
    // 1.779 and passes as 16:9, so at 25 fps it beats 1280x800 at 30. In the 24 fps row, 1080p
    // yuvs needs 99.5 MB/s, more than USB 2.0 can carry, yet it beats MJPEG at 15 fps because the
    // rate is weighed before the fit.
    std::vector<SelectCase> cases{
        {"empty list", {}, high, {}, std::nullopt},
        {"all out of bounds",
         {d(0, 3840, 2160, "jpeg"), d(1, 160, 120, "jpeg")},
         high,
         {},
         std::nullopt},
        {"requested size missing",
         {d(0, 1280, 720, "jpeg")},
         high,
         RequestedSize{800, 600},
         std::nullopt},
        {"requested size may lie out of bounds",
         {d(0, 3840, 2160, "jpeg")},
         super,
         RequestedSize{3840, 2160},
         Selection{0, 30}},
        {"60-60 is never a candidate",
         {d(0, 1920, 1080, "jpeg", {range(60, 60)})},
         high,
         {},
         std::nullopt},
        {"5-60 gives 30", {d(0, 1920, 1080, "jpeg", {range(5, 60)})}, high, {}, Selection{0, 30}},
        {"29.97 is full rate",
         {d(0, 1920, 1080, "jpeg", {range(1, 29.97)}), d(1, 1280, 720, "jpeg", {range(1, 30)})},
         high,
         {},
         Selection{0, 29.97}},
        {"1080p MJPEG fits a hub alone (15.552 MB/s)",
         {d(0, 1920, 1080, "jpeg"), d(1, 1280, 720, "jpeg")},
         high,
         {},
         Selection{0, 30}},
        {"two on a hub: 720p MJPEG fits, 1080p does not",
         {d(0, 1920, 1080, "jpeg"), d(1, 1280, 720, "jpeg")},
         highShared,
         {},
         Selection{1, 30}},
        {"yuvs never fits below SuperSpeed",
         {d(0, 1920, 1080, "yuvs"), d(1, 1280, 720, "jpeg")},
         high,
         {},
         Selection{1, 30}},
        {"yuvs fits at SuperSpeed but 420v of equal size wins",
         {d(0, 1920, 1080, "yuvs"), d(1, 1920, 1080, "420v")},
         super,
         {},
         Selection{1, 30}},
        {"no speed counts as SuperSpeed",
         {d(0, 1920, 1080, "yuvs"), d(1, 1920, 1080, "420v")},
         unknown,
         {},
         Selection{1, 30}},
        {"MJPEG wins below SuperSpeed",
         {d(0, 1280, 720, "420v"), d(1, 1280, 720, "jpeg")},
         high,
         {},
         Selection{1, 30}},
        {"420v wins at SuperSpeed",
         {d(0, 1280, 720, "jpeg"), d(1, 1280, 720, "420v")},
         super,
         {},
         Selection{1, 30}},
        {"4:3 is left out of the preferred set",
         {d(0, 1280, 960, "jpeg"), d(1, 854, 480, "jpeg")},
         high,
         {},
         Selection{1, 30}},
        {"only 4:3: the best of all",
         {d(0, 640, 480, "jpeg"), d(1, 1280, 960, "jpeg")},
         high,
         {},
         Selection{1, 30}},
        {"1280x800 is not 16:9",
         {d(0, 1280, 800, "jpeg"), d(1, 1366, 768, "jpeg", {range(5, 25)})},
         high,
         {},
         Selection{1, 25}},
        {"requested: below full rate the rate wins over the fit",
         {d(0, 1920, 1080, "yuvs", {range(24, 24)}), d(1, 1920, 1080, "jpeg", {range(15, 15)})},
         highShared,
         RequestedSize{1920, 1080},
         Selection{0, 24}},
        {"equal candidates keep the lower index",
         {d(3, 1280, 720, "jpeg"), d(1, 1280, 720, "mjpg")},
         high,
         {},
         Selection{1, 30}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(select(c.descriptors, c.context, c.size), c.expected) << c.name;
    }
}

TEST(USBCaptureFormatPolicy, NV12IsCostedAsTheRawPictureItIsOnTheBus) {
    // At 0.25 bytes a pixel 1080p30 NV12 would be chosen on a shared USB 2.0 hub and then fail
    // at STREAMON; at 1.5 it costs 93.312 MB/s and 720p MJPEG wins.
    EXPECT_DOUBLE_EQ(bytesPerPixel(cc("420v")), 1.5);
    EXPECT_DOUBLE_EQ(bytesPerPixel(cc("jpeg")), 0.25);
    EXPECT_DOUBLE_EQ(bytesPerPixel(cc("yuvs")), 2.0);
    std::vector<Descriptor> formats{d(0, 1920, 1080, "420v"), d(1, 1280, 720, "jpeg")};
    EXPECT_EQ(select(formats, {USBSpeed::high, 2}), (Selection{1, 30}));
    // Two such streams take 186.624 MB/s, which SuperSpeed can carry, so the larger raw picture
    // wins here.
    EXPECT_EQ(select(formats, {USBSpeed::superSpeed, 2}), (Selection{0, 30}));
}

TEST(USBCaptureFormatPolicy, FrameDuration) {
    auto ranges = std::vector<FrameRateRange>{range(5, 30)};
    EXPECT_EQ(frameDuration(30, ranges), (RationalTime{1000, 30000}));
    EXPECT_EQ(frameDuration(15, ranges), (RationalTime{1000, 15000}));
    EXPECT_EQ(frameDuration(0, ranges), std::nullopt);
    EXPECT_EQ(frameDuration(60, ranges), std::nullopt);
    // The range whose max lies closest wins; below it the duration clamps to the range.
    auto two = std::vector<FrameRateRange>{range(5, 30), range(10, 15)};
    // 14.8 is 0.2 away from 15 and 15.2 away from 30, so the second range is used. The result is
    // that range's shortest duration, 1/15 s, and not 1/14.8 s.
    EXPECT_EQ(frameDuration(14.8, two), (RationalTime{1000, 15000}));
    EXPECT_EQ(frameDuration(29.97, {range(1, 29.97)}), (RationalTime{1000, 29970}));
}

TEST(USBCaptureFormatPolicy, FormatTextAndFourCC) {
    EXPECT_EQ(formatText(1920, 1080, 29.97, cc("420v")), "1920x1080 @30 420v");
    EXPECT_EQ(formatText(1280, 720, 30, cc("jpeg")), "1280x720 @30 jpeg");
    // 0x80 is not printable ASCII, and one such byte hides the whole code, although the other
    // three are the letter A.
    EXPECT_EQ(formatText(640, 480, 30, 0x80414141u), "640x480 @30 ????");
    EXPECT_EQ(cc(""), 0u);
    // A short code sits in the low bytes and is not padded to four; a fifth character is ignored.
    EXPECT_EQ(cc("ab"), 0x6162u);
    EXPECT_EQ(cc("jpegX"), 0x6a706567u);
}

TEST(USBCaptureFormatPolicy, LocationIDFromUniqueID) {
    struct Case {
        const char* uniqueID;
        std::optional<std::uint32_t> location;
    };
    // The last eight hex digits are the vendor and product IDs, and the digits before them are the
    // location: 0x1210000046d0825 has 15 digits, which leaves 1210000. With just eight digits no
    // location remains.
    for (const auto& c : std::vector<Case>{
             {"0x14200000046d0825", 0x14200000},
             {"0x1210000046d0825", 0x1210000},  // no leading zeros
             {"0xABCDEF01046D0825", 0xabcdef01},
             {"0x046d0825", std::nullopt},
             {"0x", std::nullopt},
             {"0x1234567890046d0825", std::nullopt},  // more than 16 after 0x
             {"0x1g10000046d0825", std::nullopt},
             {"usb:1-16:046d0825", std::nullopt},
             {"platform-0000:00:14.0#0", std::nullopt},
         }) {
        EXPECT_EQ(locationID(c.uniqueID), c.location) << c.uniqueID;
    }
}

TEST(USBCaptureFormatPolicy, HubKeys) {
    // The top byte is the bus, and the six hex digits below it are the ports from the root
    // outwards, ending at the first 0. The key clears the last port: 0x14213000 is ports 2, 1, 3
    // on bus 0x14, so its hub is at 2, 1. A path of one port hangs off the root and has no key.
    EXPECT_EQ(hubKey(0x14213000), 0x14210000u);
    EXPECT_EQ(hubKey(0x14210000), 0x14200000u);
    EXPECT_EQ(hubKey(0x14200000), std::nullopt);
    EXPECT_EQ(hubKey(0x14103000), std::nullopt);  // 1, 0, 3 is the path 1
    EXPECT_EQ(hubKey(0x01123456), 0x01123450u);
}

TEST(USBCaptureFormatPolicy, CamerasSharingAHubAndTheWarning) {
    // a to e all have the hub key 0x14200000, but d and e are left out: SuperSpeed does not use
    // the hub's USB 2.0 bandwidth, and an unknown speed is not taken for USB 2.0. The count
    // includes the camera itself, so a count of 3 makes the warning speak of 2 others.
    std::map<std::string, HubMember> cameras{
        {"a", {0x14210000, USBSpeed::high}},
        {"b", {0x14220000, USBSpeed::high}},
        {"c", {0x14230000, USBSpeed::full}},
        {"d", {0x14240000, USBSpeed::superSpeed}},
        {"e", {0x14250000, std::nullopt}},
        {"f", {0x13100000, USBSpeed::high}},  // alone on its hub
        {"g", {0x12000000, USBSpeed::high}},  // root port
    };
    EXPECT_EQ(camerasSharingUSB2Hub(cameras),
              (std::map<std::string, int>{{"a", 3}, {"b", 3}, {"c", 3}}));
    EXPECT_EQ(sharedHubWarning(2),
              "Shares a USB 2.0 hub with 1 other camera: connect cameras to separate ports.");
    EXPECT_EQ(sharedHubWarning(3),
              "Shares a USB 2.0 hub with 2 other cameras: connect cameras to separate ports.");
    EXPECT_EQ(usbSpeed(4), USBSpeed::superSpeedPlus);
    // A code without a known speed gives none, and select treats a missing speed as SuperSpeed.
    EXPECT_EQ(usbSpeed(5), std::nullopt);
}

}  // namespace
}  // namespace lumetra
