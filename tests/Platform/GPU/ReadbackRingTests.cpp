/*
 * Drives a ring of read-back buffers through its whole cycle: a read is encoded into an open
 * command buffer, the buffer is committed, and the consumer is called once the fence has signalled
 * or timed out. The manual queue makes that last step explicit, so nothing reaches a consumer
 * until deliver() or an advance of the clock. A slot stays busy from the accepted request until
 * its consumer returns, or until release() if the consumer kept it. Requests that find no free
 * slot, reach past the texture or come after the commit are refused with a false result.
 */
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/ReadbackRing.h"
#include "Platform/GPU/ShaderProgram.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lumetra {
namespace {

// Owns a copy of the bytes, because the slot behind a Readback goes back to the ring when the
// consumer returns, unless it is kept.
struct Received {
    ReadbackTag tag;
    bool succeeded = false;
    std::vector<std::byte> bytes;
    int width = 0, height = 0;
    std::size_t rowBytes = 0;
};

// The consumer holds a reference to out, so the vector must outlive the ring. The tests declare it
// first, which destroys it last.
ReadbackRing::Consumer collectInto(std::vector<Received>& out) {
    return [&out](const Readback& r) {
        out.push_back(
            {r.tag, r.succeeded, {r.bytes.begin(), r.bytes.end()}, r.width, r.height, r.rowBytes});
    };
}

// Three reads share one command buffer, yet each takes a slot of its own and yields its own
// delivery, in the order they were encoded.
TEST(ReadbackRingTest, TextureRegionsArriveInTheCompletedHandlerInEachFormat) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    // 4 × 2 pixels, bottom row first: pixel i holds (i/8, 0.5, 1 − i/8, 1).
    std::vector<float> rgba;
    for (int i = 0; i < 8; ++i) {
        rgba.insert(rgba.end(), {float(i) / 8, 0.5f, 1 - float(i) / 8, 1});
    }
    auto texture = testing::floatTexture(4, 2, rgba, TextureFormat::rgba32f);
    std::vector<Received> got;
    ReadbackRing ring(3, collectInto(got));
    CommandQueue& queue = testing::gpuDevice().commandQueue();

    CommandBuffer& buffer = queue.makeCommandBuffer("stream-snapshot");
    // The right half of the top row, in each format.
    ASSERT_TRUE(ring.readTexture(buffer, *texture, 2, 1, 2, 1, ReadbackFormat::rgba8, {1, 7}));
    // The region starts at pixel 1 * 4 + 2 = 6 and also takes in pixel 7. This format keeps only
    // their red.
    ASSERT_TRUE(ring.readTexture(buffer, *texture, 2, 1, 2, 1, ReadbackFormat::r8, {2, 7}));
    ASSERT_TRUE(ring.readTexture(buffer, *texture, 2, 1, 2, 1, ReadbackFormat::rgbaFloat, {3, 7}));
    buffer.commit();
    EXPECT_TRUE(got.empty()) << "nothing before the fence poll";
    EXPECT_EQ(ring.inFlightCount(), 3);
    shared.deliver();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(ring.inFlightCount(), 0);

    // Compares bytes as ints, so a failure prints numbers. Conversion to 8 bits rounds to nearest:
    // 0.25 * 255 = 63.75 becomes 64.
    auto u8 = [](const Received& r, std::size_t i) { return int(r.bytes[i]); };
    EXPECT_EQ(got[0].tag.index, 1);
    // The tag comes back as it was passed in, which lets a consumer match a result to its request.
    EXPECT_EQ(got[0].tag.generation, 7);
    ASSERT_TRUE(got[0].succeeded);
    EXPECT_EQ(got[0].width, 2);
    EXPECT_EQ(got[0].height, 1);
    // Two pixels of 4 bytes, so rows are packed with no padding.
    EXPECT_EQ(got[0].rowBytes, 8u);
    ASSERT_EQ(got[0].bytes.size(), 8u);
    // Pixel 6 is (0.75, 0.5, 0.25, 1).
    EXPECT_EQ((std::array{u8(got[0], 0), u8(got[0], 1), u8(got[0], 2), u8(got[0], 3)}),
              (std::array{191, 128, 64, 255}));
    ASSERT_EQ(got[1].bytes.size(), 2u);
    // Red of pixels 6 and 7: 0.75 * 255 = 191.25 gives 191, and 0.875 * 255 = 223.125 gives 223.
    EXPECT_EQ(u8(got[1], 0), 191);
    EXPECT_EQ(u8(got[1], 1), 223);
    ASSERT_EQ(got[2].bytes.size(), 32u);
    float last[4];
    // Skips the 16 bytes of pixel 6 to reach pixel 7, which is (0.875, 0.5, 0.125, 1).
    std::memcpy(last, got[2].bytes.data() + 16, 16);
    EXPECT_FLOAT_EQ(last[0], 0.875f);
    EXPECT_FLOAT_EQ(last[2], 0.125f);

    CommandBuffer& next = queue.makeCommandBuffer("stream-snapshot");
    // x 3 plus width 2 is 5, past the width of 4. All slots are free at this point, so the region
    // alone causes the refusal, and it is not clipped to fit.
    EXPECT_FALSE(ring.readTexture(next, *texture, 3, 0, 2, 1, ReadbackFormat::rgba8, {}))
        << "a region past the edge";
    next.commit();
    // This region is valid, which leaves the committed state as the reason for the refusal.
    EXPECT_FALSE(ring.readTexture(next, *texture, 0, 0, 1, 1, ReadbackFormat::rgba8, {}))
        << "a committed buffer takes no more work";
}

// With one slot, the three requests must reuse the same one at 4 bytes, then 1,327,104, then 16.
// That covers both growing and serving a small request from a slot that was large before.
TEST(ReadbackRingTest, ABufferGrowsForALargerRegionAndKeepsItsRowsInOrder) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    // A vision input's size: red counts columns, green rows (both modulo 256).
    const int w = 768, h = 432;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + std::size_t(x)) * 4];
            // The cast wraps, so column 300 stores 44.
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    }
    auto big = Texture::make(w, h, TextureFormat::rgba8);
    big->uploadRGBA8(rgba);
    std::vector<Received> got;
    ReadbackRing ring(1, collectInto(got));
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    for (auto [width, height] : {std::pair{1, 1}, std::pair{w, h}, std::pair{2, 2}}) {
        CommandBuffer& b = queue.makeCommandBuffer("vision-input");
        ASSERT_TRUE(ring.readTexture(b, *big, 0, 0, width, height, ReadbackFormat::rgba8, {}));
        b.commit();
        // Has to happen inside the loop: the single slot is busy until its delivery, and the next
        // request would be refused.
        shared.deliver();
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes.size(), 4u);
    ASSERT_EQ(got[1].bytes.size(), std::size_t(w) * h * 4);
    EXPECT_EQ(std::memcmp(got[1].bytes.data(), rgba.data(), rgba.size()), 0)
        << "every row, first row first";
    // The length is that of the request, 2 * 2 * 4 bytes, not what the slot held before.
    EXPECT_EQ(got[2].bytes.size(), 16u) << "a smaller request after a larger one";
    // A row is 8 bytes here, so byte 9 is the green of the second row's first pixel, which holds
    // y.
    EXPECT_EQ(int(got[2].bytes[8 + 1]), 1) << "second row";
}

// Fills all three slots while fences are held, checks the refusal of a fourth request, then lets
// the fences time out and checks that the slots can be used again.
TEST(ReadbackRingTest, AFullRingRefusesUntilACompletionFreesABufferAndFailuresStillFreeIt) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    auto texture = testing::floatTexture(1, 1, {1, 0, 0, 1});
    std::vector<Received> got;
    ReadbackRing ring(3, collectInto(got));
    // Keeps the slots busy even though deliver() runs below.
    queue.holdFencesForTesting(true);
    for (int i = 0; i < 3; ++i) {
        CommandBuffer& b = queue.makeCommandBuffer("premium-motion");
        EXPECT_TRUE(ring.readTexture(b, *texture, 0, 0, 1, 1, ReadbackFormat::rgba8, {i, 0}));
        b.commit();
    }
    CommandBuffer& fourth = queue.makeCommandBuffer("premium-motion");
    bool encoded = false;
    // The callback encodes the GPU work that fills the slot, so it may run only once a slot has
    // been found.
    EXPECT_FALSE(ring.readBuffer(fourth, 16, {3, 0}, [&](unsigned int) { encoded = true; }));
    EXPECT_FALSE(encoded) << "a refused request encodes nothing";
    // Committed without a read-back, so it adds no entry to got.
    fourth.commit();
    shared.deliver();
    EXPECT_TRUE(got.empty()) << "fences still held";

    // Fences that never signal fail their buffers after 5 s: each read-back is delivered as
    // failed, and its buffer is free again.
    shared.main->advance(5.1);
    // The request at the end has to succeed, so its fence must be allowed to signal.
    queue.holdFencesForTesting(false);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[std::size_t(i)].tag.index, i) << "in submission order";
        EXPECT_FALSE(got[std::size_t(i)].succeeded);
        // A failed read-back carries no bytes, so consumers must look at succeeded before indexing
        // into them.
        EXPECT_TRUE(got[std::size_t(i)].bytes.empty());
    }
    EXPECT_EQ(ring.inFlightCount(), 0);
    CommandBuffer& after = queue.makeCommandBuffer("premium-motion");
    EXPECT_TRUE(ring.readTexture(after, *texture, 0, 0, 1, 1, ReadbackFormat::rgba8, {9, 0}));
    after.commit();
    shared.deliver();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[3].succeeded);
    EXPECT_EQ(int(got[3].bytes[0]), 255);
}

// Here the pass writes straight into the ring's buffer, whose GL name the callback receives, with
// no texture copy in between.
TEST(ReadbackRingTest, ABufferWrittenByAComputePassIsReadAfterItsFence) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    auto library = ComputeLibrary::compile(R"(
layout(std430, binding = 0) writeonly buffer Out { uint values[]; };
void fill() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; })");
    ASSERT_TRUE(library) << library.error().description();
    auto program = (*library)->makeComputePipeline("fill", 64, 1);
    ASSERT_TRUE(program) << program.error().description();
    std::vector<std::uint32_t> values;
    ReadbackRing ring(2, [&](const Readback& r) {
        values.resize(r.bytes.size() / 4);
        std::memcpy(values.data(), r.bytes.data(), r.bytes.size());
    });
    CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
    // Two groups of 64 invocations write 128 uints. The kernel has no bounds check of its own, so
    // the size and the group count must change together.
    ASSERT_TRUE(ring.readBuffer(buffer, 128 * 4, {}, [&](unsigned int name) {
        bindStorageBuffer(0, name);
        dispatchComputeGroups(**program, 2);
    }));
    buffer.commit();
    shared.deliver();
    ASSERT_EQ(values.size(), 128u);
    EXPECT_EQ(values[0], 1u);
    // The last element is 127 * 3 + 1.
    EXPECT_EQ(values[127], 382u);
}

TEST(ReadbackRingTest, AKeptReadBackStaysReadableAndItsBufferBusyUntilReleased) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    std::vector<float> rgba;
    for (int i = 0; i < 4; ++i) {
        rgba.insert(rgba.end(), {float(i) / 4, 0, 0, 1});
    }
    auto texture = testing::floatTexture(4, 1, rgba, TextureFormat::rgba32f);
    const std::byte* keptBytes = nullptr;
    int keptSlot = -1;
    // Declared before it is filled because the consumer refers to it in order to call keep() on
    // the ring that is calling it.
    std::unique_ptr<ReadbackRing> ring;
    ring = std::make_unique<ReadbackRing>(2, [&](const Readback& r) {
        // Only reads tagged 1 are kept. The others give their slot back when the consumer returns.
        if (r.tag.index == 1) {
            ring->keep(r);
            keptBytes = r.bytes.data();
            keptSlot = r.slot;
        }
    });
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    for (std::int64_t index : {1, 2}) {
        CommandBuffer& buffer = queue.makeCommandBuffer("kept");
        ASSERT_TRUE(
            ring->readTexture(buffer, *texture, 0, 0, 4, 1, ReadbackFormat::rgba8, {index, 0}));
        buffer.commit();
    }
    shared.deliver();
    ASSERT_NE(keptBytes, nullptr);
    EXPECT_EQ(ring->inFlightCount(), 1) << "the kept buffer, not the one handed back";
    // Pixel 2 starts at byte 8, and its red of 2 / 4 = 0.5 is stored as 128.
    EXPECT_EQ(int(keptBytes[8]), 128) << "the third pixel's red, still mapped";
    {
        CommandBuffer& buffer = queue.makeCommandBuffer("kept");
        // Takes the one slot that was handed back, so the next request finds the ring full.
        ASSERT_TRUE(ring->readTexture(buffer, *texture, 0, 0, 4, 1, ReadbackFormat::rgba8, {3, 0}));
        EXPECT_FALSE(ring->readTexture(buffer, *texture, 0, 0, 4, 1, ReadbackFormat::rgba8, {4, 0}))
            << "the kept buffer is not handed out again";
        buffer.commit();
    }
    shared.deliver();
    // Release goes by slot number, which is why the consumer saved it.
    ring->release(keptSlot);
    EXPECT_EQ(ring->inFlightCount(), 0);
    // A ring destroyed while a buffer is kept frees it.
    keptBytes = nullptr;
    CommandBuffer& buffer = queue.makeCommandBuffer("kept");
    // Tagged 1 again, so the consumer keeps this one too. The pointer was cleared above, so a
    // non-null value proves it ran again.
    ASSERT_TRUE(ring->readTexture(buffer, *texture, 0, 0, 4, 1, ReadbackFormat::rgba8, {1, 0}));
    buffer.commit();
    shared.deliver();
    EXPECT_NE(keptBytes, nullptr);
    ring.reset();
}

TEST(ReadbackRingTest, ARingDestroyedWithReadBacksInFlightReceivesNothing) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    auto texture = testing::floatTexture(1, 1, {1, 0, 0, 1});
    int calls = 0;
    {
        // The ring leaves scope after the commit but before the delivery, so its consumer must not
        // be called any more.
        ReadbackRing ring(3, [&](const Readback&) { ++calls; });
        CommandBuffer& b = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
        ASSERT_TRUE(ring.readTexture(b, *texture, 0, 0, 1, 1, ReadbackFormat::rgba8, {}));
        b.commit();
    }
    shared.deliver();
    EXPECT_EQ(calls, 0);
    // The command buffer still completes and leaves the queue although its ring is gone.
    EXPECT_EQ(testing::gpuDevice().commandQueue().inFlightCount(), 0u);
}

}  // namespace
}  // namespace lumetra
