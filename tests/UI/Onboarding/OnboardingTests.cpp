/*
 * Tests the logic behind the first-run guide without any window: whether it is shown, and what
 * each step offers and says. The state object reads and writes a completion flag in a defaults
 * file, while the step functions compute their results from their arguments alone.
 */
#include "UI/Onboarding/OnboardingState.h"
#include "UI/Onboarding/OnboardingSteps.h"

#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace lumetra {
namespace {

TEST(OnboardingState, PresentsUntilTheCurrentVersionIsCompleted) {
    testing::TempDir dir;
    {
        // This scope stands for the first launch. It flushes the file and ends before a second
        // defaults object reads it, so the later result comes from the disk and not from memory.
        UserDefaults defaults(dir / "defaults.json");
        // A flag of the first version does not count.
        defaults.setBoolean("lumetra.onboarding.completed.v1", true);
        OnboardingState state(defaults);
        EXPECT_EQ(OnboardingState::completionKey(), "lumetra.onboarding.completed.v2");
        EXPECT_TRUE(state.isPresented());
        int changes = 0;
        auto subscription = state.objectWillChange().connect([&] { ++changes; });
        state.markComplete();
        EXPECT_FALSE(state.isPresented());
        EXPECT_EQ(changes, 1);
        ASSERT_TRUE(defaults.flush());
    }
    UserDefaults relaunched(dir / "defaults.json");
    OnboardingState state(relaunched);
    EXPECT_FALSE(state.isPresented());
    // "Show Onboarding…" shows it again and leaves the flag alone.
    state.setPresented(true);
    EXPECT_TRUE(state.isPresented());
    EXPECT_EQ(relaunched.boolean(OnboardingState::completionKey()), true);
}

// Hiding the guide and completing it are different: only completing writes the flag. A new state
// over the same defaults therefore presents the guide again.
TEST(OnboardingState, ADismissalFromOutsideLeavesTheFlagUnwritten) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    OnboardingState state(defaults);
    state.setPresented(false);
    EXPECT_FALSE(defaults.contains(OnboardingState::completionKey()));
    EXPECT_TRUE(OnboardingState(defaults).isPresented());
}

TEST(OnboardingSteps, FooterAndNavigationStayWithinTheSteps) {
    using OnboardingSteps::Footer;
    struct Case {
        int step;
        Footer footer;
    };
    // The first flag is off only on step 0; the second is off and the third on only at the last
    // step, 3.
    const std::vector<Case> cases{{0, {false, true, false}},
                                  {1, {true, true, false}},
                                  {2, {true, true, false}},
                                  {3, {true, false, true}}};
    for (const Case& c : cases) {
        EXPECT_EQ(OnboardingSteps::footer(c.step), c.footer) << c.step;
    }
    // Going back from the first step or on from the last one stays put, so a caller need not check
    // the range.
    EXPECT_EQ(OnboardingSteps::back(0), 0);
    EXPECT_EQ(OnboardingSteps::back(1), 0);
    EXPECT_EQ(OnboardingSteps::next(2), 3);
    EXPECT_EQ(OnboardingSteps::next(3), 3);
    // A single step is both first and last.
    EXPECT_EQ(OnboardingSteps::footer(0, 1), (Footer{false, false, true}));
}

TEST(OnboardingSteps, LiveCameraNameSkipsTheDemoAndPrefersThePairedName) {
    using Set = std::set<std::string, std::less<>>;
    const std::map<std::string, std::string> paired{{"phone-7", "Stage left"}};
    const auto lookup = [&](const std::string& identity) -> std::optional<std::string> {
        auto it = paired.find(identity);
        return it == paired.end() ? std::nullopt : std::optional(it->second);
    };
    // The set is sorted and "demo-source" comes before "phone-7", so the demo must be passed over
    // without ending the search. An identity with no paired name is shown as it is, and a given
    // override is used even when nothing is connected.
    EXPECT_EQ(OnboardingSteps::liveCameraName(std::nullopt, Set{"demo-source"}, lookup),
              std::nullopt);
    EXPECT_EQ(OnboardingSteps::liveCameraName(std::nullopt, Set{"demo-source", "phone-7"}, lookup),
              "Stage left");
    EXPECT_EQ(OnboardingSteps::liveCameraName(std::nullopt, Set{"bench-1"}, lookup), "bench-1");
    EXPECT_EQ(OnboardingSteps::liveCameraName("Override", Set{}, lookup), "Override");
}

TEST(OnboardingSteps, QRSideAndTextsFollowTheModeAndTheLiveCamera) {
    using Mode = OnboardingSteps::PairingMode;
    // A live camera decides the size before the mode does: native mode gives 140 with one and 170
    // without.
    EXPECT_EQ(OnboardingSteps::qrSide(true, Mode::native), 140);
    EXPECT_EQ(OnboardingSteps::qrSide(false, Mode::web), 150);
    EXPECT_EQ(OnboardingSteps::qrSide(false, Mode::native), 170);
    EXPECT_NE(OnboardingSteps::waitingText(Mode::web).find("Tap Native"), std::string::npos);
    EXPECT_EQ(OnboardingSteps::liveText("bench-1"),
              "bench-1 is live. Hit Done and try a look from the Filters bar.");
    // The Android row quotes the build's address as plain words.
    const auto rows = OnboardingSteps::checklistRows();
    // An assertion that stops the test, because the next check indexes the second row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].detail.find(std::string(OnboardingSteps::androidAppAddress()) + ","),
              std::string::npos);
    EXPECT_EQ(OnboardingSteps::androidAppAddress().find("://"), std::string_view::npos);
}

}  // namespace
}  // namespace lumetra
