/*
 * Checks how output settings are read from and written to a defaults store, how the restore policy
 * decides whether a launch reopens the output window, and how monitors get lasting identifiers.
 * The fixture tests build an OutputConfig over a store kept in a temporary directory and reload
 * that store to imitate a relaunch. The remaining tests pass literal values to static functions or
 * drive a bare OutputPresence, so they share no state and can run in any order.
 */
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputDisplayIdentity.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Output/OutputRestorePolicy.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Intent = OutputTopology::StageIntent;
using Kind = OutputRestorePolicy::Action::Kind;

class OutputConfigTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Declared after dir because its initializer builds the path from dir; the store is also
    // destroyed before the directory.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir / "defaults.json");

    // The new store is constructed from the file before the old one is destroyed by the
    // assignment, so the flush has to come first or the new store could load stale values. A
    // config built on the old store must be gone by then.
    void relaunch() {
        defaults->flush();
        defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
    }
};

TEST_F(OutputConfigTest, FreshStoreGivesTheDefaults) {
    OutputConfig config(*defaults);
    EXPECT_EQ(config.aspect(), OutputConfig::Aspect::widescreen);
    EXPECT_EQ(config.fit(), OutputConfig::FitMode::fit);
    EXPECT_FALSE(config.preferredDisplayID());
    EXPECT_FALSE(config.testPattern());
    EXPECT_FALSE(config.outputWasOpen());
    EXPECT_FALSE(config.stageIntent());
    EXPECT_EQ(config.pendingRestore.kind, Kind::none);
    EXPECT_FALSE(config.didEvaluateLaunchRestore);
    // Building a config and reading it writes nothing, so an untouched setting stays absent from
    // the store.
    EXPECT_TRUE(defaults->keys("lumetra.output").empty());
}

TEST_F(OutputConfigTest, UnknownValuesReadAsDefaultsAndStayStored) {
    defaults->setString(OutputConfig::aspectKey, "square");
    // Raw values are matched by case: "FILL" reads as fit, not as fill.
    defaults->setString(OutputConfig::fitKey, "FILL");
    defaults->setBoolean(OutputConfig::testPatternKey, true);
    OutputConfig config(*defaults);
    EXPECT_EQ(config.aspect(), OutputConfig::Aspect::widescreen);
    EXPECT_EQ(config.fit(), OutputConfig::FitMode::fit);
    // Falling back to a default does not overwrite the stored text.
    EXPECT_EQ(defaults->string(OutputConfig::aspectKey), "square");
    EXPECT_EQ(defaults->string(OutputConfig::fitKey), "FILL");
    // The test pattern does not outlive a session: a stored true is ignored and its key is gone
    // once the config has been built and read.
    EXPECT_FALSE(config.testPattern());
    EXPECT_FALSE(defaults->contains(OutputConfig::testPatternKey));
}

TEST_F(OutputConfigTest, AssignmentsPersistAndSurviveARelaunch) {
    {
        OutputConfig config(*defaults);
        int changes = 0;
        auto sub = config.objectWillChange().connect([&] { ++changes; });
        config.setAspect(OutputConfig::Aspect::portrait);
        config.setFit(OutputConfig::FitMode::fill);
        config.setPreferredDisplayID(2);
        config.setTestPattern(true);
        config.setTestPattern(true);
        // Five setter calls give four notifications, because the second setTestPattern(true)
        // changes nothing.
        EXPECT_EQ(changes, 4);
        EXPECT_EQ(defaults->integer(OutputConfig::preferredDisplayKey), 2);
        // 4000000000 is above 2147483647, the largest signed 32-bit value, so an identifier that
        // passed through a signed int would not come back intact.
        config.recordOutputOpen({4000000000u, true});
    }
    relaunch();
    OutputConfig config(*defaults);
    EXPECT_EQ(config.aspect(), OutputConfig::Aspect::portrait);
    EXPECT_EQ(config.fit(), OutputConfig::FitMode::fill);
    EXPECT_EQ(config.preferredDisplayID(), 2u);
    // It was true before the relaunch, unlike the other settings it does not return.
    EXPECT_FALSE(config.testPattern());
    EXPECT_TRUE(config.outputWasOpen());
    EXPECT_EQ(config.stageIntent(), (Intent{4000000000u, true}));
    // Clearing the preference removes the key instead of storing a marker number, which could be
    // mistaken for a display.
    config.setPreferredDisplayID(std::nullopt);
    EXPECT_FALSE(defaults->contains(OutputConfig::preferredDisplayKey));
    config.recordOutputClosed();
    // Closing turns off the open flag but leaves the stage display stored.
    EXPECT_EQ(defaults->boolean(OutputConfig::wasOpenKey), false);
    EXPECT_TRUE(defaults->contains(OutputConfig::stageDisplayKey));
}

TEST_F(OutputConfigTest, DisplayIdentifiersOutsideThirtyTwoBitsReadAsAbsent) {
    // These are the nearest values outside 0 to 4294967295. Cut to 32 bits they would become
    // 4294967295 and 0, both of which look like real identifiers.
    for (std::int64_t stored : {std::int64_t{-1}, std::int64_t{4294967296}}) {
        defaults->setInteger(OutputConfig::preferredDisplayKey, stored);
        defaults->setInteger(OutputConfig::stageDisplayKey, stored);
        OutputConfig config(*defaults);
        EXPECT_FALSE(config.preferredDisplayID()) << stored;
        EXPECT_FALSE(config.stageIntent()) << stored;
    }
    defaults->setInteger(OutputConfig::preferredDisplayKey, 4294967295);
    EXPECT_EQ(OutputConfig(*defaults).preferredDisplayID(), 4294967295u);
}

TEST(OutputConfigAspects, LabelsRatiosAndRawValues) {
    EXPECT_EQ(OutputConfig::label(OutputConfig::Aspect::cinema), "2.39");
    // The ratio is width over height: 9 / 16 = 0.5625. The source aspect has no fixed ratio, so it
    // yields none.
    EXPECT_DOUBLE_EQ(*OutputConfig::ratio(OutputConfig::Aspect::portrait), 0.5625);
    EXPECT_FALSE(OutputConfig::ratio(OutputConfig::Aspect::source));
    // An aspect whose raw value did not read back would silently turn into widescreen after a
    // relaunch.
    for (auto aspect : OutputConfig::allAspects) {
        EXPECT_EQ(OutputConfig::aspectFromRawValue(OutputConfig::rawValue(aspect)), aspect);
    }
}

TEST(OutputRestorePolicyTest, Cases) {
    // A restore needs three things at once: the window was open, an intent was stored, and the
    // display it names is connected. The cases below take them away one by one.
    const OutputRestorePolicy::Persisted open{true, Intent{7, true}};
    EXPECT_EQ(OutputRestorePolicy::action(open, {1, 7}),
              (OutputRestorePolicy::Action{Kind::openFullscreen, 7}));
    // With display 7 as the sole display, the full-screen intent is lowered to a plain open.
    EXPECT_EQ(OutputRestorePolicy::action(open, {7}), (OutputRestorePolicy::Action{Kind::open, 7}));
    // Two displays are connected but 7 is not among them, so the window is not reopened on some
    // other display.
    EXPECT_EQ(OutputRestorePolicy::action(open, {1, 3}).kind, Kind::none);
    EXPECT_EQ(OutputRestorePolicy::action({false, Intent{7, true}}, {1, 7}).kind, Kind::none);
    EXPECT_EQ(OutputRestorePolicy::action({true, std::nullopt}, {1, 7}).kind, Kind::none);
    EXPECT_EQ(OutputRestorePolicy::action({true, Intent{7, false}}, {1, 7}),
              (OutputRestorePolicy::Action{Kind::open, 7}));
}

TEST(OutputConfigResolve, TargetDisplay) {
    const std::vector<OutputConfig::DisplayInfo> two{{4, "MAIN"}, {5, "STAGE"}};
    // No preference means no target, even with displays connected. A preference that is not
    // connected, such as 9, falls back to the first display in the list.
    EXPECT_FALSE(OutputConfig::resolveTargetDisplay(std::nullopt, two));
    EXPECT_EQ(OutputConfig::resolveTargetDisplay(9, two)->id, 4u);
    EXPECT_EQ(OutputConfig::resolveTargetDisplay(5, two)->id, 5u);
    EXPECT_FALSE(OutputConfig::resolveTargetDisplay(5, {}));
}

TEST(OutputPresenceTest, PublishesRealChangesAndRemembersTheFirstOpen) {
    OutputPresence presence;
    int changes = 0;
    auto sub = presence.objectWillChange().connect([&] { ++changes; });
    presence.update(OutputPresence::State::closed());
    // A presence starts closed, so reporting closed again is not a change.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(presence.wasOpenedThisSession());
    presence.update(OutputPresence::State::windowed("MAIN"));
    presence.update(OutputPresence::State::windowed("MAIN"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(presence.wasOpenedThisSession());
    presence.update(OutputPresence::State::closed());
    // The flag latches: closing the window does not reset it. Parked, checked below, counts as
    // opened too.
    EXPECT_TRUE(presence.wasOpenedThisSession());

    OutputPresence parked;
    parked.update(OutputPresence::State::parked());
    EXPECT_TRUE(parked.wasOpenedThisSession());
}

TEST(OutputPresenceTest, Chips) {
    using State = OutputPresence::State;
    const auto parked = OutputPresence::chip(State::parked(), 0, false);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->label, "PARKED");
    EXPECT_EQ(parked->tone, ShowStateChip::Tone::warn);
    // The closed state needs both a nonzero count and a true flag to show a chip: (3, true) gives
    // one, (3, false) and (0, true) do not. Parked shows its chip even with 0 and false.
    EXPECT_FALSE(OutputPresence::chip(State::closed(), 3, false));
    const auto off = OutputPresence::chip(State::closed(), 3, true);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->label, "OUTPUT OFF");
    EXPECT_EQ(off->tone, ShowStateChip::Tone::danger);
    EXPECT_FALSE(OutputPresence::chip(State::closed(), 0, true));
    EXPECT_FALSE(OutputPresence::chip(State::fullscreen("STAGE"), 3, true));
}

TEST(OutputDisplayIdentityTest, StableAcrossLaunchesAndDistinctPerMonitor) {
    using OutputDisplayIdentity::ScreenFacts;
    const ScreenFacts dell{"DEL", "U2720Q", "ABC123", "DP-1"};
    const ScreenFacts dellMoved{"DEL", "U2720Q", "ABC123", "HDMI-2"};
    const ScreenFacts other{"DEL", "U2720Q", "XYZ789", "DP-2"};
    // FNV-1a of the empty input is its offset basis.
    EXPECT_EQ(OutputDisplayIdentity::fnv1a(""), 2166136261u);
    // One round of the hash: the offset basis is XORed with the byte 0x61, then multiplied by
    // 16777619 modulo 2^32.
    EXPECT_EQ(OutputDisplayIdentity::fnv1a("a"), 0xe40c292cu);
    // With a serial present the connector does not count, so moving a monitor to another port
    // keeps its identifier.
    EXPECT_EQ(OutputDisplayIdentity::identifier(dell),
              OutputDisplayIdentity::identifier(dellMoved));
    EXPECT_NE(OutputDisplayIdentity::identifier(dell), OutputDisplayIdentity::identifier(other));
    // Without a serial (Xvfb's monitors), the connector name.
    const ScreenFacts main{"", "", "", "MAIN"};
    const ScreenFacts stage{"", "", "", "STAGE"};
    EXPECT_EQ(OutputDisplayIdentity::identifiers({main, stage}),
              OutputDisplayIdentity::identifiers({main, stage}));
    EXPECT_NE(OutputDisplayIdentity::identifier(main), OutputDisplayIdentity::identifier(stage));
    // Two monitors claiming one serial both fall back to their connectors.
    const ScreenFacts twin{"DEL", "U2720Q", "ABC123", "DP-3"};
    // Duplicates can be found only by looking at the whole list, which is why this calls
    // identifiers and not identifier. The third monitor keeps its serial-based identifier because
    // its serial is unique.
    const auto ids = OutputDisplayIdentity::identifiers({dell, twin, other});
    // The fallback equals that of a screen which reports nothing but its connector, so vendor and
    // model drop out as well.
    EXPECT_EQ(ids[0], OutputDisplayIdentity::identifier({"", "", "", "DP-1"}));
    EXPECT_EQ(ids[1], OutputDisplayIdentity::identifier({"", "", "", "DP-3"}));
    EXPECT_EQ(ids[2], OutputDisplayIdentity::identifier(other));
}

}  // namespace
}  // namespace lumetra
