/*
 * Checks the GPU measurement of a frame's brightness and saturated red against a plain C++
 * calculation, and the route a measurement takes afterwards. The analyzer encodes its work into a
 * command buffer, and the result reaches the measurement slot after the buffer is committed and
 * the manual shared queue delivers it. A test therefore decides when a result lands, and can place
 * a reset or further frames before that moment. The tests need a GPU.
 */
#include "Platform/GPU/CommandQueue.h"
#include "Render/FlashGuardAnalyzer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using FlashGuard::cellCount;

// RGBA8 rows, texture row 0 first: a diagonal grey ramp with a saturated-red patch whose edges
// cut through cells, so that the shares depend on where the samples fall.
struct TestFrame {
    int width = 200;
    int height = 90;
    std::vector<std::uint8_t> rgba;

    TestFrame() {
        rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                // Cells are 12.5 by 10 pixels at this size. The right edge at x = 121 cuts column
                // 9, which spans 112.5 to 125, so that 8 of its 12 sample columns land in the
                // patch.
                bool red = x >= 37 && x < 121 && y >= 13 && y < 58;
                // The modulo makes the ramp wrap: the last pixel has 253 + 95 = 348, which becomes
                // 92.
                auto grey = std::uint8_t((x * 255 / width + y * 97 / height) % 256);
                p[0] = red ? 240 : grey;
                // Halving green keeps the ramp from counting as red: where the red channel reaches
                // 0.8, green is at least 102 / 255 = 0.4, above the 0.3 limit. The patch colour
                // passes with about 0.94, 0.12 and 0.20.
                p[1] = red ? 30 : std::uint8_t(grey / 2);
                p[2] = red ? 50 : std::uint8_t(255 - grey);
                p[3] = 255;
            }
        }
    }
};

// The sRGB decoding curve. Brightness must be averaged in linear light, as averaging the encoded
// values would give another result.
double linearLight(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The sampling rule of the guard, in C++: 12 × 12 samples per cell.
struct Reference {
    std::array<double, cellCount> luma{};
    std::array<double, cellCount> red{};
};

// Steps through 16 by 9 cells in row order, the order in which the test compares them with the
// reading, and sums up samples before dividing by their number.
Reference reference(const TestFrame& f) {
    Reference out;
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 16; ++c) {
            int cell = r * 16 + c;
            for (int j = 0; j < 12; ++j) {
                for (int i = 0; i < 12; ++i) {
                    // Samples sit in the middle of their twelfth of the cell and take the pixel
                    // they fall in, without blending. For c = 3 and i = 0 this is 3.0417 × 12.5 =
                    // 38.02, so pixel 38.
                    double fx = (c + (i + 0.5) / 12) * f.width / 16;
                    double fy = (r + (j + 0.5) / 12) * f.height / 9;
                    int x = std::min(int(fx), f.width - 1);
                    int y = std::min(int(fy), f.height - 1);
                    const std::uint8_t* p =
                        &f.rgba[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4];
                    double R = p[0] / 255.0, G = p[1] / 255.0, B = p[2] / 255.0;
                    out.luma[std::size_t(cell)] +=
                        0.2126 * linearLight(R) + 0.7152 * linearLight(G) + 0.0722 * linearLight(B);
                    out.red[std::size_t(cell)] += R >= 0.8 && G <= 0.3 && B <= 0.3 ? 1 : 0;
                }
            }
            // 144 is the 12 × 12 samples, which turns the sums into a mean and a share from 0 to
            // 1.
            out.luma[std::size_t(cell)] /= 144;
            out.red[std::size_t(cell)] /= 144;
        }
    }
    return out;
}

TEST(FlashGuardAnalyzerTest, TheCellsMatchTheSamplingRuleIncludingSaturatedRed) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    TestFrame frame;
    auto texture = Texture::make(frame.width, frame.height, TextureFormat::rgba8);
    texture->uploadRGBA8(frame.rgba);
    auto slot = std::make_shared<FlashGuard::MeasurementSlot>();
    auto analyzer = FlashGuardAnalyzer::make(testing::gpuDevice(), slot);
    ASSERT_TRUE(analyzer);

    CommandBuffer& buffer =
        testing::gpuDevice().commandQueue().makeCommandBuffer("shared-composite");
    ASSERT_TRUE(analyzer->encode(*texture, buffer, 1));
    buffer.commit();
    // Committing alone publishes nothing; the reading appears once the shared queue has delivered.
    EXPECT_FALSE(slot->takeNew()) << "not before the fence";
    shared.deliver();
    auto reading = slot->takeNew();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->frameIndex, 1);

    Reference expected = reference(frame);
    double redTotal = 0;
    int redCells = 0;
    for (int i = 0; i < cellCount; ++i) {
        EXPECT_NEAR(reading->luma[std::size_t(i)], expected.luma[std::size_t(i)], 0.001)
            << "cell " << i;
        redTotal += expected.red[std::size_t(i)];
        // Counts cells that are partly red. Wholly red or wholly clear cells would match even if
        // the samples fell slightly elsewhere.
        redCells += expected.red[std::size_t(i)] > 0 && expected.red[std::size_t(i)] < 1;
    }
    EXPECT_GT(redCells, 4) << "the patch cuts through cells";
    EXPECT_NEAR(reading->red, redTotal / cellCount, 0.001);
    // The patch covers 84 × 45 of 200 × 90 pixels, 21 percent, so a reading near zero cannot pass
    // as agreement.
    EXPECT_GT(reading->red, 0.1f);
}

TEST(FlashGuardAnalyzerTest, AMeasurementLandingAfterAResetIsDroppedAndAtMostThreeAreInFlight) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    auto texture = testing::floatTexture(32, 18, std::vector<float>(32 * 18 * 4, 1.0f),
                                         TextureFormat::rgba16f);
    auto slot = std::make_shared<FlashGuard::MeasurementSlot>();
    auto analyzer = FlashGuardAnalyzer::make(testing::gpuDevice(), slot);
    ASSERT_TRUE(analyzer);

    CommandBuffer& old = queue.makeCommandBuffer("shared-composite");
    ASSERT_TRUE(analyzer->encode(*texture, old, 1));
    old.commit();
    // The reset falls between encoding and delivery, so the measurement still arrives but belongs
    // to the time before it.
    slot->reset();
    shared.deliver();
    EXPECT_FALSE(slot->takeNew()) << "made before the reset";

    // Held fences keep the buffers unfinished, so each encoded measurement stays in flight.
    queue.holdFencesForTesting(true);
    for (int frame = 2; frame <= 5; ++frame) {
        CommandBuffer& b = queue.makeCommandBuffer("shared-composite");
        // Frames 2, 3 and 4 take the three places and frame 5 is refused. The refusal is just a
        // false result, and its buffer is committed like the others.
        EXPECT_EQ(analyzer->encode(*texture, b, frame), frame <= 4) << "frame " << frame;
        b.commit();
    }
    queue.holdFencesForTesting(false);
    shared.deliver();
    auto reading = slot->takeNew();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->frameIndex, 4) << "the newest of the three";
    // The luminance weights add up to 1, so linear white measures 1.0.
    EXPECT_NEAR(reading->luma[0], 1.0, 1e-6);
    EXPECT_FLOAT_EQ(reading->red, 0) << "white is not saturated red";
}

}  // namespace
}  // namespace lumetra
