/*
 * Checks the pure functions that turn settings state into chips, labels, colours and section
 * contents. No widget, queue or file takes part: each test passes plain values in and compares
 * what comes back. Several functions choose by precedence, so many cases set more than one
 * condition at once to show which wins.
 */
#include "UI/Settings/SettingsSheetTexts.h"

#include "UI/Kit/Theme.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace SettingsSheetTexts;
using State = ServerProcessManager::State;

TEST(SettingsSheetTexts, ChoiceChipsMarkTheNoneChipOrTheStoredOptionOnly) {
    const std::vector<NamedOption> devices{{"sink-a.monitor", "Monitor of A"},
                                           {"sink-b.monitor", "Monitor of B"}};
    // Two devices give three chips, as the chip for no choice comes first. Its id is empty, and it
    // is marked because nothing is stored.
    auto chips = choiceChips("System default", devices, std::nullopt, false);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0], (Chip{"", "System default", true, true}));
    EXPECT_FALSE(chips[1].selected);
    // With false as the last argument the device names keep their case, while the first chip is
    // uppercased all the same.
    EXPECT_FALSE(chips[1].uppercased);

    chips = choiceChips("System default", devices, "sink-b.monitor", false);
    EXPECT_FALSE(chips[0].selected);
    EXPECT_FALSE(chips[1].selected);
    EXPECT_TRUE(chips[2].selected);

    // A stored device that is gone marks nothing at all.
    chips = choiceChips("System default", devices, "unplugged", false);
    for (const Chip& chip : chips) {
        EXPECT_FALSE(chip.selected) << chip.label;
    }
}

TEST(SettingsSheetTexts, RenderScaleChipsReadAutoAndPercentages) {
    std::vector<std::string> labels;
    // Runs through the controller's own list, so a mode added there or a changed order fails this
    // test.
    for (const auto mode : RenderScaleController::allModes) {
        labels.push_back(renderScaleLabel(mode));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Auto", "100", "75", "50"}));
}

TEST(SettingsSheetTexts, VolumeTooltipRoundsHalvesAwayFromZero) {
    // 0.125 is 12.5% and gives 13, where rounding to even would give 12; 0.005 is 0.5% and gives
    // 1. 0.994 is 99.4% and must not show as 100.
    const std::vector<std::pair<double, long>> cases{{0.125, 13}, {0.8, 80},   {0, 0},
                                                     {0.005, 1},  {0.994, 99}, {1, 100}};
    for (const auto& [volume, percent] : cases) {
        EXPECT_EQ(volumePercent(volume), percent) << volume;
    }
    EXPECT_EQ(volumeTooltip(0.125),
              "Audio out volume: 13%. Applies live to both the speaker monitor and the recorded "
              "track.");
}

TEST(SettingsSheetTexts, ServerStatesReadAndColourAsTheTableSays) {
    struct Case {
        State state;
        std::string text;
        Color color;
    };
    // The failure reason and the pid go into the text, but the hint of notFound does not; the
    // sheet shows that separately.
    const std::vector<Case> cases{
        {State::notFound("hint"), "janus not found", Theme::danger},
        {State::running(4321), "Running (managed, pid 4321)", Theme::live},
        {State::failed("it stopped"), "Failed: it stopped", Theme::danger},
        {State::idle(), "Not started", Theme::textFaint},
        {State::external(), "External server detected on port 7880", Theme::live},
        {State::starting(), "Starting…", Theme::warn},
        {State::stopped(), "Stopped", Theme::textFaint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serverStateText(c.state), c.text);
        EXPECT_EQ(serverStateColor(c.state), c.color) << c.text;
    }
}

TEST(SettingsSheetTexts, DiagnosticsStatusTakesTheFirstMatch) {
    // With no flag set there is no status at all, rather than an empty text.
    EXPECT_FALSE(diagnosticsStatus(false, false, false, std::nullopt));
    EXPECT_EQ(diagnosticsStatus(true, true, false, std::nullopt)->text, "Copied");
    EXPECT_EQ(diagnosticsStatus(false, true, false, std::nullopt)->text, "Exported");
    // All three flags are set here, and the failure wins over both successes. Between the two,
    // copied wins over exported, as checked above.
    const auto failed = diagnosticsStatus(true, true, true, std::string("disk full"));
    EXPECT_EQ(failed->text, "Export failed: disk full");
    EXPECT_EQ(failed->color, Theme::danger);
    // A failure without a message still gives a full sentence.
    EXPECT_EQ(diagnosticsStatus(false, false, true, std::nullopt)->text, "Export failed: unknown");
}

TEST(SettingsSheetTexts, ExposureDotIsAmberOnlyForAnUnplannedLANExposure) {
    // Amber needs the third value true and the fourth false. Changing either one gives the live
    // colour, as the next two cases show.
    EXPECT_EQ(exposureDotColor({"HTTP/WS", "", true, false}), Theme::warn);
    EXPECT_EQ(exposureDotColor({"Room data", "", true, true}), Theme::live);
    EXPECT_EQ(exposureDotColor({"OSC", "", false, false}), Theme::live);
    // A transport that did not start is never green.
    EXPECT_EQ(exposureDotColor({"MIDI", "NOT RUNNING (no sequencer)", false, false, false}),
              Theme::danger);
    // The same flags as the amber case, but the last one is false: not running outranks the
    // exposure warning.
    EXPECT_EQ(exposureDotColor({"HTTP/WS", "port 8080 · failed", true, false, false}),
              Theme::danger);
}

TEST(SettingsSheetTexts, MaskedTokenTellsNothingOfTheToken) {
    // The same run for every token: neither its characters nor its length show.
    EXPECT_EQ(maskedToken().find_first_not_of("•"), std::string::npos);
    // Needed beside the search above, which finds nothing in an empty string either and would
    // pass.
    EXPECT_FALSE(maskedToken().empty());
}

TEST(SettingsSheetTexts, UpdatesSectionFollowsConfigurationAndPendingVersion) {
    // The first argument switches the section off: the version, the warning and the second
    // argument have no effect, and there is no button.
    auto section = updatesSection(false, true, "2.1.0", "a warning");
    EXPECT_EQ(section.faintLine, "Updates are disabled in this development build.");
    EXPECT_TRUE(section.dimLines.empty());
    EXPECT_FALSE(section.button);

    // The warning comes before the update line. A pending version turns the button into an install
    // button, and the false second argument leaves it visible but disabled.
    section = updatesSection(true, false, "2.1.0", std::string("Runs from Downloads."));
    EXPECT_EQ(section.dimLines,
              (std::vector<std::string>{"Runs from Downloads.",
                                        "Update 2.1.0 available — install after the show"}));
    EXPECT_EQ(section.button, "Install…");
    EXPECT_FALSE(section.buttonEnabled);

    // Without a pending version the same button checks for updates.
    section = updatesSection(true, true, std::nullopt, std::nullopt);
    EXPECT_TRUE(section.dimLines.empty());
    EXPECT_EQ(section.button, "Check for Updates…");
    EXPECT_TRUE(section.buttonEnabled);
    EXPECT_EQ(section.faintLine,
              "Checks are automatic; installation always requires confirmation.");
}

}  // namespace
}  // namespace lumetra
