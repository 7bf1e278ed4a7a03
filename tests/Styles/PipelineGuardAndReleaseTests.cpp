/*
 * Checks how a StylePipeline drives its flash guard and when it makes compute visualizers give up
 * their textures. The guard tests change the pipeline's switches or the guard's clock value and
 * read back the bypass, the mode and the number of notifications. The release test plants textures
 * by hand, then switches visualizers off and looks at what is left.
 */
#include "Styles/PipelineTestLooks.h"

#include "Platform/GPU/Texture.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TestComputeVisualizer.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Adds a pipeline with the flash guard switched on, since the build of the base fixture leaves it
// off unless told otherwise.
class PipelineGuardTest : public testing::PipelineFixture {
protected:
    // Differs from build in two ways: the guard is enabled, and the prewarm steps are dropped
    // instead of being kept in prewarmSteps. The services hold the address of the catalogue, so
    // pass one that outlives the pipeline.
    std::unique_ptr<StylePipeline> buildGuarded(const LookCatalogue& catalogue) {
        StylePipelineServices services{.catalogue = &catalogue,
                                       .defaults = &defaults,
                                       .health = health.get(),
                                       .mainQueue = queue.get(),
                                       .triggers = &triggers,
                                       .tempoClock = &tempoClock,
                                       .uptime = [this] { return uptime; },
                                       .prewarm = [](auto) {}};
        auto made = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard, frameClock,
                                                    systemWallClock(), true, services);
        // Counts into the same field that delivered() reads and resets, so that helper works for
        // this pipeline too.
        observation = made->objectWillChange().connect([this] { ++notifications; });
        return made;
    }
    // A member of the fixture, so the catalogue outlives the pipelines, which are locals of the
    // test bodies.
    testing::TestCatalogue looks;
};

// The freeze is lifted last, while the blackout is still on. The result must follow from the
// present switches and not from the one touched last.
TEST_F(PipelineGuardTest, BypassIsBlackoutOverFrozenOverNone) {
    auto pipeline = build(looks.catalogue);
    EXPECT_FALSE(pipeline->flashGuard().isEnabled()) << "the application's default";
    EXPECT_EQ(pipeline->flashGuard().mode(), FlashGuard::Mode::overridden);
    EXPECT_EQ(pipeline->flashGuardBypass(), FlashGuard::Bypass::none);
    pipeline->setFrozen(true);
    EXPECT_EQ(pipeline->flashGuardBypass(), FlashGuard::Bypass::frozen);
    pipeline->setBlackout(true);
    EXPECT_EQ(pipeline->flashGuardBypass(), FlashGuard::Bypass::blackout);
    pipeline->setFrozen(false);
    EXPECT_EQ(pipeline->flashGuardBypass(), FlashGuard::Bypass::blackout);
}

TEST_F(PipelineGuardTest, TheGuardsModeChangesArePublishedAsThePipelines) {
    auto pipeline = buildGuarded(looks.catalogue);
    // Throws away what building the pipeline may have queued, so that the next count belongs to
    // the mode change alone.
    delivered();
    FlashGuard::Controller& guard = pipeline->flashGuard();
    ASSERT_TRUE(guard.isEnabled());
    // Pretends that the guard last held at 10. Refreshing at 10.5 is close enough to that to enter
    // limiting, and refreshing at 11 publishes nothing further.
    guard.gate.lastHoldAt = 10;
    guard.refreshMode(10.5);
    EXPECT_EQ(guard.mode(), FlashGuard::Mode::limiting);
    EXPECT_EQ(delivered(), 1);
    guard.refreshMode(11);
    EXPECT_EQ(delivered(), 0) << "no change, no notification";
}

TEST_F(PipelineGuardTest, DisablingComputeVisualizersGivesBackTheirTexturesAndTheSharedMask) {
    LUMETRA_REQUIRE_GPU();
    auto first = std::make_shared<testing::TestComputeVisualizer>("viz-compute-a");
    auto second = std::make_shared<testing::TestComputeVisualizer>("viz-compute-b");
    looks.visualizer(first).visualizer(second);
    auto pipeline = build(looks.catalogue);
    pipeline->setEnabledVisualizerIDs({"viz-compute-a", "viz-compute-b"});
    // No frame is composed in this test, so the textures are put in place by hand to have
    // something to release.
    first->outputTexture = Texture::make(4, 4, TextureFormat::rgba8);
    second->outputTexture = Texture::make(4, 4, TextureFormat::rgba8);
    // The mask and its frame time are static members shared by all compute visualizers, so they
    // may go when the last one is switched off and not before. The time then returns from 3 to -1.
    ComputeVisualizer::sharedMaskTexture = Texture::make(4, 4, TextureFormat::r8);
    ComputeVisualizer::sharedMaskFrameTime = 3;

    pipeline->setVisualizerEnabled("viz-compute-a", false);
    EXPECT_FALSE(first->outputTexture);
    EXPECT_TRUE(second->outputTexture);
    EXPECT_TRUE(ComputeVisualizer::sharedMaskTexture) << "one compute visualizer is still on";

    pipeline->setVisualizerEnabled("viz-compute-b", false);
    EXPECT_FALSE(second->outputTexture);
    EXPECT_FALSE(ComputeVisualizer::sharedMaskTexture);
    EXPECT_EQ(ComputeVisualizer::sharedMaskFrameTime, -1);

    // Memory pressure releases every compute visualizer that is off.
    first->outputTexture = Texture::make(4, 4, TextureFormat::rgba8);
    // The first visualizer has been off since the earlier step and was given a texture again. This
    // call must find it without any switch being changed.
    pipeline->releaseIdleVisualizerResources();
    EXPECT_FALSE(first->outputTexture);
}

}  // namespace
}  // namespace lumetra
