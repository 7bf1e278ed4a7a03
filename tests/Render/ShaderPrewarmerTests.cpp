#include "Concurrency/PrewarmFlag.h"
#include "Platform/Image/ImageKernel.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>

namespace lumetra {
namespace {

std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ShaderPrewarmerTest, CompilesOnTheWarmUpThreadPaletteFirstAndTheMainThreadUsesTheResult) {
    LUMETRA_REQUIRE_GPU();
    auto kernel = ImageKernel::make("prewarmed", R"(
vec4 prewarmed(Sampler image) { return sampleImage(image, destCoord()).bgra; })");
    PrewarmFlag paletteFlag, kernelFlag;
    std::vector<std::string> order;
    std::string thread;
    ShaderPrewarmer::setPaletteKernelStep([&] {
        order.push_back("palette");
        paletteFlag.markDone();
    });
    ShaderPrewarmer::prewarmInBackground({[&] {
                                              thread = currentThreadName();
                                              order.push_back("visualizer");
                                              if (kernel->prepare()) {
                                                  kernelFlag.markDone();
                                              }
                                          },
                                          [&] { order.push_back("second"); }});
    ShaderPrewarmer::queue().drain();
    ShaderPrewarmer::setPaletteKernelStep({});
    EXPECT_EQ(order, (std::vector<std::string>{"palette", "visualizer", "second"}));
    EXPECT_EQ(thread, SerialQueue::threadName("com.korrin.lumetra.shader-prewarm"));
    EXPECT_TRUE(paletteFlag.isDone());
    ASSERT_TRUE(kernelFlag.isDone());

    // Compiled once, there; the main thread renders with the same program.
    Image source = testing::floatImage(1, 1, {0.2f, 0.4f, 0.6f, 1});
    auto p = testing::renderRGBA8(kernel->apply({0, 0, 1, 1}, {source}), {0, 0, 1, 1});
    EXPECT_NEAR(p[0], 153, 1);
    EXPECT_NEAR(p[2], 51, 1);
}

TEST(ShaderPrewarmerTest, CancellingLetsTheRunningStepFinishAndSkipsTheRestOfWhatWasAsked) {
    LUMETRA_REQUIRE_GPU();
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> order;  // written on the warm-up thread, read after it is idle
    ShaderPrewarmer::prewarmInBackground({[&] {
                                              order.push_back("running");
                                              started.set_value();
                                              released.wait();
                                          },
                                          [&] { order.push_back("skipped"); }});
    ShaderPrewarmer::prewarmInBackground({[&] { order.push_back("queued, skipped"); }});
    started.get_future().wait();
    ShaderPrewarmer::cancelPending();
    release.set_value();
    ShaderPrewarmer::stop();
    EXPECT_EQ(order, (std::vector<std::string>{"running"}));

    // A warm-up asked for afterwards runs.
    ShaderPrewarmer::prewarmInBackground({[&] { order.push_back("later"); }});
    ShaderPrewarmer::queue().drain();
    EXPECT_EQ(order, (std::vector<std::string>{"running", "later"}));
}

}  // namespace
}  // namespace lumetra
