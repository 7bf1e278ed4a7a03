/*
 * Tests the memory behind switching the program away from a failed camera and back again. A return
 * is armed when a fallback takes over, and it applies for a limited time while that fallback still
 * holds the program. A whole mix can be armed in the same way and is then taken out by one of its
 * members. Repeated reports of silence or of an unchanged live mix are filtered as well.
 */
#include "Receiver/ProgramFailover.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

TEST(ProgramFailover, AReturnIsArmedOnlyForARealCameraReplacedByItsFallbackAlone) {
    struct Case {
        const char* what;
        std::optional<std::string> failed;
        std::optional<std::string> fallback;
        bool playback;
        Ids program;
        bool armed;
    };
    // The rows after the first differ from it in one value each, so a failure points at a single
    // condition.
    const Case cases[] = {
        {"armed", "a", "b", false, {"b"}, true},
        {"no failed camera", std::nullopt, "b", false, {"b"}, false},
        {"no fallback", "a", std::nullopt, false, {"b"}, false},
        {"the same camera", "b", "b", false, {"b"}, false},
        {"a playback identity", "a", "b", true, {"b"}, false},
        {"a mix took over", "a", "b", false, {"b", "c"}, false},
        {"another camera holds the program", "a", "b", false, {"c"}, false},
    };
    for (const auto& c : cases) {
        // A new object per row keeps an armed return from leaking into the next one.
        ProgramFailover failover;
        failover.armReturn(c.failed, c.fallback, c.playback, c.program, 100);
        EXPECT_EQ(failover.pendingReturn().has_value(), c.armed) << c.what;
    }
}

TEST(ProgramFailover, AReturnAppliesWithinItsWindowWhileItsFallbackHoldsTheProgram) {
    ProgramFailover failover;
    failover.armReturn("a", "b", false, {"b"}, 100);
    EXPECT_FALSE(failover.returnApplies("c", 101, {"b"}, false)) << "another camera";
    EXPECT_FALSE(failover.returnApplies("a", 101, {"b"}, true)) << "held";
    EXPECT_TRUE(failover.pendingReturn()) << "a hold keeps the return";
    // The window is 30 seconds and its end is excluded: armed at 100, the return applies at 129.9
    // but not at 130. Asking does not use it up.
    EXPECT_TRUE(failover.returnApplies("a", 129.9, {"b"}, false));
    EXPECT_FALSE(failover.returnApplies("a", 130, {"b"}, false)) << "the window closed";
    EXPECT_FALSE(failover.pendingReturn()) << "dropped";

    // Armed again, because the expired return was dropped by the query above.
    failover.armReturn("a", "b", false, {"b"}, 100);
    EXPECT_FALSE(failover.returnApplies("a", 101, {"c"}, false)) << "the program moved on";
    EXPECT_FALSE(failover.pendingReturn());
}

TEST(ProgramFailover, AMixReturnIsTakenByItsMembersWhileItsFallbackHoldsTheProgram) {
    ProgramFailover failover;
    failover.armMixReturn({"a"}, std::nullopt, {}, 100);
    EXPECT_FALSE(failover.pendingReturn()) << "one camera is no mix";
    failover.armMixReturn({"a", "b"}, std::nullopt, {"a", "b"}, 100);
    EXPECT_FALSE(failover.pendingReturn()) << "still on program";

    failover.armMixReturn({"a", "b"}, "z", {"c"}, 100);
    ASSERT_TRUE(failover.pendingReturn());
    EXPECT_EQ(failover.pendingReturn()->identity, "a") << "a primary not in the mix: the first";
    // Any member may come back for the mix, not just the one named as its identity: "b" applies
    // although the identity is "a".
    EXPECT_TRUE(failover.returnApplies("b", 110, {"c"}, false));
    // A refused take leaves the return armed, so the third attempt can still succeed.
    EXPECT_EQ(failover.takeMixReturn("b", {"d"}), std::nullopt) << "not its fallback";
    EXPECT_EQ(failover.takeMixReturn("z", {"c"}), std::nullopt) << "not a member";
    const auto taken = failover.takeMixReturn("b", {"c"});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->mix, (Ids{"a", "b"}));
    EXPECT_EQ(taken->fallback, Ids{"c"});
    EXPECT_FALSE(failover.pendingReturn()) << "taken out";
}

TEST(ProgramFailover, SilenceIsReportedOnceAndTheLiveMixOnlyWhenItChanges) {
    ProgramFailover failover;
    EXPECT_TRUE(failover.reportSilent("a"));
    EXPECT_FALSE(failover.reportSilent("a"));
    // Lifting reports true only when silence had been reported, so a second lift has nothing to
    // end.
    EXPECT_TRUE(failover.liftSilence("a"));
    EXPECT_FALSE(failover.liftSilence("a"));

    EXPECT_TRUE(failover.liveMixChanged({"a", "b"}));
    EXPECT_FALSE(failover.liveMixChanged({"a", "b"}));
    EXPECT_TRUE(failover.liveMixChanged({"a"}));
    failover.forgetLiveMix();
    // The same mix counts as new again after forgetting, though it was the last one reported.
    EXPECT_TRUE(failover.liveMixChanged({"a"}));
}

}  // namespace
}  // namespace lumetra
