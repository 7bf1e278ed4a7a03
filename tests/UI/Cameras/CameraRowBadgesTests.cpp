/*
 * Checks the small functions that turn a camera's battery, stream health and tags into the
 * symbols, colours and texts of its row. They take values and return values, so the cases do not
 * depend on each other. The health tooltip takes an optional battery and then ends with a phone
 * line in the wording of phoneHelpSuffix.
 */
#include "UI/Cameras/CameraRowBadges.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace CameraRowBadges;

// The defaults give a phone on battery power with no thermal reading, so a case names only what it
// is about.
CameraBatteryInfo battery(std::int64_t level, bool charging = false,
                          std::optional<std::int64_t> thermal = std::nullopt,
                          std::optional<std::string> label = std::nullopt) {
    return CameraBatteryInfo{level, charging, thermal, label, {}};
}

TEST(CameraRowBadges, BatterySymbolsAndColoursStepApart) {
    struct Case {
        std::int64_t level;
        const char* symbol;
        BatteryColor color;
    };
    // Symbol and colour have separate limits: going from 9 to 10 changes only the symbol, from 14
    // to 15 only the colour, and from 29 to 30 both.
    for (const auto& c : std::vector<Case>{{9, "battery.0", BatteryColor::lowBatteryRed},
                                           {10, "battery.25", BatteryColor::lowBatteryRed},
                                           {14, "battery.25", BatteryColor::lowBatteryRed},
                                           {15, "battery.25", BatteryColor::warn},
                                           {29, "battery.25", BatteryColor::warn},
                                           {30, "battery.50", BatteryColor::textDim},
                                           {84, "battery.75", BatteryColor::textDim},
                                           {85, "battery.100", BatteryColor::textDim},
                                           {100, "battery.100", BatteryColor::textDim}}) {
        EXPECT_EQ(batterySymbol(battery(c.level)), c.symbol) << c.level;
        EXPECT_EQ(batteryColor(battery(c.level)), c.color) << c.level;
    }
    // Charging overrides the level: at 5 percent the symbol is still the full one with the bolt
    // and the colour is live instead of red. The text keeps the true level.
    EXPECT_EQ(batterySymbol(battery(5, true)), "battery.100.bolt");
    EXPECT_EQ(batteryColor(battery(5, true)), BatteryColor::live);
    EXPECT_EQ(batteryLevelText(battery(5, true)), "5%");

    // A missing thermal value and the value 1 both give no thermometer, although the tooltip does
    // mention 1.
    EXPECT_EQ(thermometerColor(battery(50)), ThermometerColor::none);
    EXPECT_EQ(thermometerColor(battery(50, false, 1)), ThermometerColor::none);
    EXPECT_EQ(thermometerColor(battery(50, false, 2)), ThermometerColor::warn);
    EXPECT_EQ(thermometerColor(battery(50, false, 5)), ThermometerColor::danger);
}

TEST(CameraRowBadges, BatteryTooltipAddsThermalAndAnOlderAppVersion) {
    EXPECT_EQ(batteryHelpText(battery(5, true), std::nullopt, "1.2.1", ""), "Charging");
    // The thermal line goes by the number, so the label hot without a number adds nothing. Equal
    // versions add no line either.
    EXPECT_EQ(batteryHelpText(battery(50, false, std::nullopt, "hot"), "1.2.1", "1.2.1", ""),
              "On battery");
    // A version with fewer parts is the older one here: 1.2 comes before 1.2.1. With an empty
    // download address the line ends after the version.
    EXPECT_EQ(batteryHelpText(battery(50, false, 1), "1.2", "1.2.1", ""),
              "On battery\nPhone thermal: light\nCamera app 1.2 — older than LUMETRA 1.2.1");
    EXPECT_EQ(batteryHelpText(battery(50), "1.2", "1.2.1", "https://example.org/app"),
              "On battery\nCamera app 1.2 — older than LUMETRA 1.2.1; update it from "
              "https://example.org/app");
    // An equal, an unreadable and a newer version all leave the line out, so text that is no
    // version raises no warning.
    for (const char* version : {"1.2.1", "invalid", "2.0"}) {
        EXPECT_EQ(batteryHelpText(battery(50), version, "1.2.1", ""), "On battery") << version;
    }
    // Without a registered client there is no version line.
    EXPECT_EQ(batteryHelpText(battery(50), "camera-nobody"), "On battery");
}

TEST(CameraRowBadges, HealthTooltipHasThreeOrFourLines) {
    CameraStreamHealth health;
    health.bitrateKbps = 2400;
    health.frameWidth = 1280;
    health.frameHeight = 720;
    health.decodedFPS = 30;
    health.packetLossPercent = 0;
    health.jitterMs = 4;
    EXPECT_EQ(
        healthHelpText(health, std::nullopt),
        "Stream health: GOOD\nBitrate 2.4M, 1280x720, decoded 30 fps\nLoss 0.0%, jitter 4 ms");
    EXPECT_EQ(healthHelpText(health, battery(76, false, 1)),
              "Stream health: GOOD\nBitrate 2.4M, 1280x720, decoded 30 fps\nLoss 0.0%, jitter 4 "
              "ms\nPhone battery 76%, thermal light");
    EXPECT_EQ(phoneHelpSuffix(battery(76)), "Phone battery 76%");
    EXPECT_EQ(phoneHelpSuffix(std::nullopt), "");
    // Fields that were not set print as dashes, not as 0, so missing data differs from the
    // measured loss of 0.0% above.
    EXPECT_EQ(healthHelpText(CameraStreamHealth{}, std::nullopt),
              "Stream health: UNKNOWN\nBitrate --, --, decoded -- fps\nLoss --, jitter --");
}

TEST(CameraRowBadges, TagSummaryShowsTwoAndCountsTheRest) {
    EXPECT_EQ(tagSummary({}), TagSummary{});
    EXPECT_EQ(tagSummary({"a"}), (TagSummary{{"#a"}, std::nullopt}));
    EXPECT_EQ(tagSummary({"a", "b"}), (TagSummary{{"#a", "#b"}, std::nullopt}));
    // Four tags give two names and 4 - 2 = 2 in the counter. With two tags or fewer the counter is
    // absent, not +0.
    EXPECT_EQ(tagSummary({"a", "b", "c", "d"}), (TagSummary{{"#a", "#b"}, "+2"}));
    EXPECT_EQ(cameraAppDownloadURL(), "");
}

}  // namespace
}  // namespace lumetra
