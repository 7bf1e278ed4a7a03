/*
 * Builds the style pipeline from the members of the live stack and prepares the test thread for
 * widget tests. SetUp makes the application object and adopts the queue, but leaves the pipeline
 * to the tests that need one.
 */
#include "TestSupport/Qt/LiveStackTest.h"

#include "Render/FrameClock.h"
#include "TestSupport/Qt/TestApplication.h"

namespace lumetra::testing {

// The services point into this stack, so it must outlive the pipeline; the pipeline is the last
// member and goes first. A second call replaces it and leaves earlier references dangling.
StylePipeline& LiveStack::buildPipeline(bool flashGuardEnabled) {
    pipeline = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                               std::make_shared<MonotonicFrameClock>(),
                                               systemWallClock(), flashGuardEnabled,
                                               StylePipelineServices{.catalogue = &catalogue,
                                                                     .defaults = &defaults,
                                                                     .health = health.get(),
                                                                     .mainQueue = queue.get(),
                                                                     .triggers = &triggers,
                                                                     .tempoClock = &tempoClock,
                                                                     .prewarm = [](auto) {}});
    return *pipeline;
}

void LiveStackTest::SetUp() {
    testApplication();
    queue->adoptCurrentThread();
}

}  // namespace lumetra::testing
