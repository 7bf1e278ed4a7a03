/*
 * Tests which playback identities are registered and which were retired. Beginning a registration
 * returns a generation that owns the name, so a late clean-up by an earlier owner cannot take it
 * away from a newer one. Retiring lists the name as retired, while removing drops it from the
 * registered ones.
 */
#include "Receiver/PlaybackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

TEST(PlaybackRegistry, ANewerRegistrationOwnsTheIdentityAndAnOlderOneCannotRetireIt) {
    PlaybackRegistry registry;
    const auto first = registry.beginRegistration("demo");
    EXPECT_TRUE(registry.add("demo"));
    registry.setDisplayName("demo", "Demo");
    const auto second = registry.beginRegistration("demo");
    EXPECT_FALSE(registry.add("demo")) << "already registered";
    EXPECT_GT(second, first);

    // `first` is out of date since the second registration began, so the call is refused and
    // changes neither list.
    EXPECT_FALSE(registry.retire("demo", first));
    EXPECT_TRUE(registry.contains("demo"));
    EXPECT_TRUE(registry.retired().empty());

    EXPECT_TRUE(registry.retire("demo", second));
    EXPECT_EQ(registry.remove("demo"), "demo");
    EXPECT_FALSE(registry.contains("demo"));
    EXPECT_EQ(registry.displayName("demo"), std::nullopt) << "the name goes with it";
    EXPECT_EQ(registry.retired(), Ids{"demo"});
    EXPECT_EQ(registry.remove("demo"), std::nullopt);

    // Without a generation, or for a name never registered, retiring always applies.
    EXPECT_TRUE(registry.retire("never", std::nullopt));
    EXPECT_TRUE(registry.retire("never", 1));
    EXPECT_EQ(registry.retired(), (Ids{"demo", "never"})) << "each once, newest last";
    registry.beginRegistration("demo");
    registry.add("demo");
    EXPECT_EQ(registry.retired(), Ids{"never"}) << "registered again: no longer retired";
}

TEST(PlaybackRegistry, TheNewestRetiredIdentitiesAreKept) {
    PlaybackRegistry registry;
    for (int i = 0; i < 70; ++i) {
        registry.retire("clip:" + std::to_string(i), std::nullopt);
    }
    registry.retire("clip:10", std::nullopt);
    const auto& retired = registry.retired();
    ASSERT_EQ(retired.size(), PlaybackRegistry::retiredCapacity);
    // The 70 names are "clip:0" to "clip:69", and 64 are kept, so "clip:6" is the oldest. Retiring
    // "clip:10" again moves it to the end without adding an entry, so nothing more is pushed out.
    EXPECT_EQ(retired.front(), "clip:6");
    EXPECT_EQ(retired.back(), "clip:10");
    EXPECT_EQ(std::count(retired.begin(), retired.end(), "clip:10"), 1);
}

}  // namespace
}  // namespace lumetra
