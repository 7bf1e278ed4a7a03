/*
 * Checks the texts of the stream health details: how optional measurements become labelled rows,
 * and how the single formatters round and fall back. Ten rows are present even for an empty
 * record, with dashes for missing values; receiver and phone rows join only when there is
 * something to say. The battery's thermal description is tested by itself at the end, because the
 * last phone row depends on it.
 */
#include "UI/Cameras/StreamHealthTexts.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using StreamHealthDetails::Row;

// Flattens rows to "label=value" so that one comparison covers content, order and count. Tooltips
// are left out and need their own check.
std::vector<std::string> values(const std::vector<Row>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.label + "=" + row.value);
    }
    return result;
}

TEST(StreamHealthDetails, EmptyRecordShowsDashesAndUnknown) {
    CameraStreamHealth health;
    EXPECT_EQ(gradeLabel(health.quality()), "UNKNOWN");
    EXPECT_EQ(healthColor(health.quality()), HealthColor::textFaint);
    // Without a battery there are no phone rows at all, rather than rows with dashes.
    EXPECT_EQ(values(StreamHealthDetails::rows(health, std::nullopt)),
              (std::vector<std::string>{"Bitrate=--", "Resolution=--", "Decoded FPS=--",
                                        "App FPS=--", "Coalesced=--", "Packet loss=--", "Jitter=--",
                                        "RTT=--", "Dropped frames=--", "Decoder=--"}));
}

TEST(StreamHealthDetails, FullRecordWithBusyReceiverAndBattery) {
    CameraStreamHealth health;
    health.bitrateKbps = 2400;
    health.frameWidth = 1280;
    health.frameHeight = 720;
    health.decodedFPS = 29.6;
    health.appDeliveredFPS = 27;
    health.coalescedFPS = 3;
    health.packetLossPercent = 0;
    health.jitterMs = 4.2;
    health.roundTripMs = 12.5;
    health.framesDroppedDelta = 3;
    health.framesDroppedTotal = 120;
    health.decoderImplementation = "vp8dec";
    health.powerEfficientDecoder = true;
    CameraBatteryInfo battery{40, true, 1, "", {}};
    auto rows = StreamHealthDetails::rows(health, battery);
    // Rounding shows in several rows: 2400 kbps becomes 2.4M, 29.6 becomes 30 and 12.5 ms becomes
    // 13 ms. The empty thermal label gives way to the name for status 1, "light".
    EXPECT_EQ(values(rows),
              (std::vector<std::string>{"Bitrate=2.4M", "Resolution=1280x720", "Decoded FPS=30",
                                        "App FPS=27", "Coalesced=3", "Packet loss=0.0%",
                                        "Jitter=4 ms", "RTT=13 ms", "Dropped frames=+3 / 120",
                                        "Decoder=vp8dec / HW", "Receiver=busy",
                                        "Phone battery=40% / charging", "Phone thermal=light"}));
    // Index 10 is the receiver row, the first after the ten fixed ones.
    EXPECT_NE(rows[10].tooltip.find("this computer's render loop"), std::string::npos);

    // Just below 3 the receiver row disappears, so the count goes from 13 to 12; exactly 3 above
    // was enough for "busy".
    health.coalescedFPS = 2.99;
    battery = {40, false, std::nullopt, "hot", {}};
    // The label "hot" is ignored because there is no thermal status to go with it.
    EXPECT_EQ(values(StreamHealthDetails::rows(health, battery)).back(), "Phone thermal=--");
    EXPECT_EQ(StreamHealthDetails::rows(health, battery).size(), 12u);
}

TEST(StreamHealthDetails, DroppedDecoderAndMillisecondTexts) {
    CameraStreamHealth health;
    health.framesDroppedDelta = 0;
    health.framesDroppedTotal = 57;
    // A delta of zero is left out and only the total is shown.
    EXPECT_EQ(StreamHealthDetails::droppedText(health), "57");
    health.framesDroppedDelta = 2;
    health.framesDroppedTotal.reset();
    // A missing total is written as 0 when there is a delta to show.
    EXPECT_EQ(StreamHealthDetails::droppedText(health), "+2 / 0");

    health.decoderImplementation = "";
    // An empty decoder name counts as no decoder, even though the hardware flag could be set.
    EXPECT_EQ(StreamHealthDetails::decoderText(health), "--");
    health.decoderImplementation = "avdec_h264";
    health.powerEfficientDecoder = false;
    EXPECT_EQ(StreamHealthDetails::decoderText(health), "avdec_h264");

    struct Case {
        std::optional<double> ms;
        const char* text;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The value 1e300 fits no
    // 64-bit integer and is shown as missing instead of being converted.
    for (const auto& c : std::vector<Case>{{std::nullopt, "--"},
                                           {0.4, "0 ms"},
                                           {2.5, "3 ms"},
                                           {12.49, "12 ms"},
                                           {-2.5, "-3 ms"},
                                           {1e300, "--"}}) {
        EXPECT_EQ(formatMs(c.ms), c.text);
    }
}

TEST(CameraBatteryInfo, ThermalDescriptionNeedsAStatus) {
    struct Case {
        std::optional<std::int64_t> status;
        std::optional<std::string> label;
        std::optional<std::string> description;
    };
    // The status decides first: without one there is no description, whatever the label says. With
    // one, a non-empty label wins, as in 2 with "warm"; an empty or absent label falls back to the
    // status name, and numbers outside the known names, here 7 and -1, give "unknown".
    for (const auto& c : std::vector<Case>{{std::nullopt, "hot", std::nullopt},
                                           {0, std::nullopt, "normal"},
                                           {3, "", "severe"},
                                           {2, "warm", "warm"},
                                           {6, std::nullopt, "shutdown"},
                                           {7, std::nullopt, "unknown"},
                                           {-1, std::nullopt, "unknown"}}) {
        CameraBatteryInfo info;
        info.thermalStatus = c.status;
        info.thermalLabel = c.label;
        EXPECT_EQ(info.thermalDescription(), c.description);
    }
}

}  // namespace
}  // namespace lumetra
