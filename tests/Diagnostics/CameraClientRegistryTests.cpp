/*
 * Checks the registry that keeps the latest client details under each camera's name. Records go in
 * through record and come back through info, with the version text validated on the way in. The
 * last test uses the process-wide instance, the others one of their own.
 */
#include "Diagnostics/CameraClientRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lumetra {
namespace {

using Kind = CameraClientRegistry::Kind;

TEST(CameraClientRegistry, RecordsReplaceAndInvalidVersionsAreMarked) {
    CameraClientRegistry registry;
    EXPECT_EQ(registry.info("camera-1"), std::nullopt);
    registry.record("camera-1", Kind::android, "1.0", 1, std::nullopt);
    // The second record replaces the first whole: version, build and SDK all change.
    registry.record("camera-1", Kind::android, "1.4.2+build.7", 142, 34);
    EXPECT_EQ(registry.info("camera-1"),
              (CameraClientRegistry::ClientInfo{Kind::android, "1.4.2+build.7", 142, 34}));
    for (const auto& bad :
         {std::string(33, '1'), std::string(), std::string("1 2"), std::string("1.\xC3\xA9")}) {
        // A bad version does not lose the record; only its text is replaced. 33 characters is one
        // past the limit, since 32 pass below.
        registry.record("camera-2", Kind::android, bad, std::nullopt, std::nullopt);
        EXPECT_EQ(registry.info("camera-2")->version, "invalid") << bad;
    }
    EXPECT_TRUE(CameraClientRegistry::isValidVersion(std::string(32, 'a')));
    EXPECT_EQ(CameraClientRegistry::kindFromRawValue("web"), Kind::web);
    EXPECT_EQ(CameraClientRegistry::kindFromRawValue("ios"), std::nullopt);
}

TEST(CameraClientRegistry, Summaries) {
    using Info = CameraClientRegistry::ClientInfo;
    EXPECT_EQ((Info{Kind::android, "1.4.2", 142, 34}).summary(), "app android 1.4.2 (142, sdk 34)");
    EXPECT_EQ((Info{Kind::android, "1.4.2", std::nullopt, 34}).summary(),
              "app android 1.4.2 (sdk 34)");
    EXPECT_EQ((Info{Kind::android, "1.4.2", std::nullopt, std::nullopt}).summary(),
              "app android 1.4.2");
    EXPECT_EQ((Info{Kind::web, "unknown", std::nullopt, std::nullopt}).summary(),
              "app web unknown");
    // With both kind and version unknown the build number 3 is dropped too, while a known version
    // is still shown.
    EXPECT_EQ((Info{Kind::unknown, "unknown", 3, std::nullopt}).summary(), "app unknown");
    EXPECT_EQ((Info{Kind::unknown, "2.0", std::nullopt, std::nullopt}).summary(),
              "app unknown 2.0");
}

TEST(CameraClientRegistry, IsSharedAndSafeFromManyThreads) {
    auto& registry = CameraClientRegistry::shared();
    EXPECT_EQ(&registry, &CameraClientRegistry::shared());
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&registry, t] {
            for (int n = 0; n < 200; ++n) {
                // Each thread writes its own key and reads its neighbour's, thread 3 reading that
                // of thread 0, so reads and writes of one entry overlap.
                registry.record("thread-camera-" + std::to_string(t), Kind::android,
                                std::to_string(n) + ".0", n, std::nullopt);
                (void)registry.info("thread-camera-" + std::to_string((t + 1) % 4));
            }
        });
    }
    // Destroying a jthread joins it, so all 200 writes are done before the read; the last has n =
    // 199.
    writers.clear();
    EXPECT_EQ(registry.info("thread-camera-2")->version, "199.0");
}

}  // namespace
}  // namespace lumetra
