/*
 * Checks the small value types that describe a camera source, and the meter that summarises
 * capture latency. The value types are tested for exact strings and for what their equality takes
 * in, since renamed text or reordered keys would change their encoded form. The meter takes pairs
 * of times in seconds and keeps a limited number of latencies in milliseconds, which the tests
 * read both raw and as percentiles.
 */
#include "CameraBookkeeping/CameraCaptureOption.h"
#include "CameraBookkeeping/CameraSourceKind.h"
#include "CameraBookkeeping/CaptureLatencyMeter.h"
#include "CameraBookkeeping/SourceStatus.h"
#include "USBCameras/CameraSourceError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace lumetra {
namespace {

// Matching is exact and case-sensitive: "mac-host" decodes, while the enumerator's spelling
// "macHost" and "USB" do not.
TEST(CameraSourceKind, DecodesExactlyTheStoredRawValues) {
    struct Case {
        const char* raw;
        std::optional<CameraSourceKind> kind;
    };
    for (const auto& c : std::vector<Case>{{"mac-host", CameraSourceKind::macHost},
                                           {"usb", CameraSourceKind::usb},
                                           {"wifi", CameraSourceKind::wifi},
                                           {"unknown", CameraSourceKind::unknown},
                                           {"macHost", std::nullopt},
                                           {"USB", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(cameraSourceKind(c.raw), c.kind) << c.raw;
    }
    std::vector<std::string> raws;
    // Converts each listed kind to text and back, so a kind added to the list with only one of the
    // two mappings fails here. The expected vector also fixes the order of the list.
    for (auto kind : allCameraSourceKinds) {
        raws.emplace_back(rawValue(kind));
        EXPECT_EQ(cameraSourceKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"wifi", "usb", "rtsp", "android", "apple", "mac-host",
                                              "unknown"}));
    EXPECT_EQ(identityWord(CameraSourceKind::usb), "usb");
    EXPECT_EQ(identityWord(CameraSourceKind::macHost), "mac");
    EXPECT_EQ(identityWord(CameraSourceKind::wifi), "camera");
    EXPECT_EQ(badgeHelpText(CameraSourceKind::macHost), "Computer");
    EXPECT_EQ(badgeSymbol(CameraSourceKind::android), badgeSymbol(CameraSourceKind::wifi));
}

TEST(SourceStatus, OfflineStatusesCompareTheirReasons) {
    EXPECT_EQ(SourceStatus::offline("No frames"), SourceStatus::offline("No frames"));
    EXPECT_NE(SourceStatus::offline("No frames"), SourceStatus::offline("Device disconnected"));
    // An offline status without a reason is still distinct from idle.
    EXPECT_NE(SourceStatus::offline(""), SourceStatus::idle());
    EXPECT_EQ(SourceStatus::online(), SourceStatus::online());
}

TEST(CameraCaptureOption, IdentityComesFromTheNumbersAndEncodingKeepsItsKeyOrder) {
    CameraCaptureOption hd{1280, 720, "HD"};
    // Same size, other label: the identity uses only the numbers, while equality includes the
    // label.
    CameraCaptureOption plain{1280, 720, "1280x720"};
    EXPECT_EQ(hd.identity(), "1280x720");
    EXPECT_NE(hd, plain);

    CameraCaptureOption vga{640, 480, "640x480"};
    // Comparing the dumped text, not a JSON object, is what makes the key order count.
    EXPECT_EQ(vga.encoded().dump(), R"({"width":640,"height":480,"label":"640x480"})");
    EXPECT_EQ(CameraCaptureOption::decode(nlohmann::json::parse(vga.encoded().dump())), vga);
    // The label is required, and a width given as text is refused, not converted.
    EXPECT_FALSE(CameraCaptureOption::decode(nlohmann::json{{"width", 640}, {"height", 480}}));
    EXPECT_FALSE(CameraCaptureOption::decode(
        nlohmann::json{{"width", "640"}, {"height", 480}, {"label", "x"}}));
    EXPECT_EQ(description(CameraSourceError::cannotAddInput), "Camera input is unavailable");
    EXPECT_EQ(description(CameraSourceError::cannotAddOutput), "Camera output is unavailable");
}

// Negative and infinite latencies are dropped without taking up a slot, so the valid ones are 10,
// 20, 30 and 40 ms. With room for three, 40 replaces 10 in the first slot and the samples read 40,
// 20, 30: slot order, not age.
TEST(CaptureLatencyMeter, KeepsTheNewestLatenciesAndDropsImpossibleOnes) {
    CaptureLatencyMeter meter(3);
    meter.record(1.0, 1.010);
    meter.record(2.0, 1.0);  // negative
    meter.record(0, std::numeric_limits<double>::infinity());
    meter.record(1.0, 1.020);
    meter.record(1.0, 1.030);
    meter.record(1.0, 1.040);  // overwrites the oldest
    auto samples = meter.samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_NEAR(samples[0], 40, 1e-6);
    EXPECT_NEAR(samples[1], 20, 1e-6);
    meter.reset();
    EXPECT_TRUE(meter.samples().empty());
}

// The negative reading is dropped and the zero one kept, hence a count of 1. With a single sample
// both percentiles are that sample.
TEST(CaptureLatencyMeter, SummarisesByNearestRank) {
    CaptureLatencyMeter meter;
    EXPECT_FALSE(meter.summary());
    meter.record(5.0, 4.9);
    meter.record(5.0, 5.0);  // zero is a latency
    EXPECT_EQ(meter.summary(), (CaptureLatencyMeter::Summary{0, 0, 1}));
    meter.reset();
    meter.record(1.0, 1.040);
    auto one = meter.summary();
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->p50Ms, 40, 1e-9);
    EXPECT_NEAR(one->p95Ms, 40, 1e-9);
    EXPECT_EQ(one->count, 1u);

    // Nearest rank picks an existing value: 0.5 x 10 is rank 5, and 0.95 x 10 = 9.5 rounds up to
    // rank 10. Rank 0 is raised to the first, and an empty list gives 0.
    std::vector<double> ascending{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(CaptureLatencyMeter::percentile(ascending, 0.5), 5);
    EXPECT_EQ(CaptureLatencyMeter::percentile(ascending, 0.95), 10);
    EXPECT_EQ(CaptureLatencyMeter::percentile(ascending, 0), 1);
    EXPECT_EQ(CaptureLatencyMeter::percentile({}, 0.5), 0);
}

TEST(CaptureLatencyMeter, KeepsTheNewest120AndRefillsAfterReset) {
    CaptureLatencyMeter meter;
    // Whole milliseconds from a time base at which they are exact.
    for (int ms = 1; ms <= 121; ++ms) {
        meter.record(0, ms / 1000.0);
    }
    auto samples = meter.samples();
    ASSERT_EQ(samples.size(), 120u);
    // Reading 121 has overwritten 1 in the first slot, so the samples must be sorted before the
    // ends can be compared.
    std::sort(samples.begin(), samples.end());
    EXPECT_NEAR(samples.front(), 2, 1e-9);
    EXPECT_NEAR(samples.back(), 121, 1e-9);
    auto summary = meter.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->count, 120u);
    // The values run from 2 to 121, so rank 60 holds 61, and 0.95 x 120 = rank 114 holds 115.
    EXPECT_NEAR(summary->p50Ms, 61, 1e-9);
    EXPECT_NEAR(summary->p95Ms, 115, 1e-9);

    meter.reset();
    EXPECT_FALSE(meter.summary());
    for (int ms = 1; ms <= 120; ++ms) {
        meter.record(0, ms / 1000.0);
    }
    // Not sorted this time: 1 at the front shows that reset also returned the write position to
    // the first slot.
    samples = meter.samples();
    EXPECT_NEAR(samples.front(), 1, 1e-9);
    EXPECT_NEAR(samples.back(), 120, 1e-9);
}

}  // namespace
}  // namespace lumetra
