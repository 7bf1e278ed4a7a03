/*
 * Sets up the application object and the queue's thread before each test, and leaves building the
 * pipeline to a separate call.
 */
#include "UI/LiveStackTest.h"

#include "Render/FrameClock.h"
#include "UI/TestApplication.h"

namespace lumetra::testing {

void LiveStackTest::SetUp() {
    testApplication();
    queue->adoptCurrentThread();
}

// The services are pointers to the fixture's members, which must outlive the pipeline; it is
// declared after them and so destroyed first. Calling this again replaces the earlier pipeline,
// and references to that one become invalid. Prewarming does nothing here.
StylePipeline& LiveStackTest::buildPipeline() {
    pipeline = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                               std::make_shared<MonotonicFrameClock>(),
                                               systemWallClock(), false,
                                               StylePipelineServices{.catalogue = &catalogue,
                                                                     .defaults = &defaults,
                                                                     .health = health.get(),
                                                                     .mainQueue = queue.get(),
                                                                     .triggers = &triggers,
                                                                     .tempoClock = &tempoClock,
                                                                     .prewarm = [](auto) {}});
    return *pipeline;
}

}  // namespace lumetra::testing
