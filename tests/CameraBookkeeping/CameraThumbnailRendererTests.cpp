/*
 * Renders images into small bitmaps on the GPU and compares the pixels with values computed on the
 * CPU. The fixture submits the images, then pumps the shared queue, the renderer's queue and the
 * main queue until the completions have arrived. Gradients with known values at each texel reveal
 * scaling errors, flipped rows and swapped channels.
 */
#include "CameraBookkeeping/CameraThumbnailRenderer.h"

#include "Media/DemoSource.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace lumetra {
namespace {

struct RendererFixture {
    testing::ManualSharedQueue shared;
    CameraThumbnailRenderer renderer;
    std::mutex lock;
    std::vector<std::optional<Bitmap>> results;

    // Renders each image in turn and returns the results once every one has arrived.
    std::vector<std::optional<Bitmap>> render(const std::vector<Image>& images) {
        for (const auto& image : images) {
            renderer.render(image, [this](std::optional<Bitmap> bitmap) {
                std::lock_guard guard(lock);
                results.push_back(std::move(bitmap));
            });
        }
        // One completion may need several rounds across the three queues. The limit of 20 turns a
        // lost completion into a failed size check instead of an endless loop.
        for (int i = 0; i < 20 && count() < images.size(); ++i) {
            shared.deliver();
            renderer.drainQueue();
            shared.main->runUntilIdle();
        }
        std::lock_guard guard(lock);
        return results;
    }
    // Takes the lock itself, so it must not be called while holding it: std::mutex is not
    // recursive.
    std::size_t count() {
        std::lock_guard guard(lock);
        return results.size();
    }
};

// Red rises left to right and green bottom to top, sampled at the texel centres.
Image gradient(int width, int height) {
    std::vector<float> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row 0 is the bottom of the picture, the reverse of the bitmaps the renderer returns.
            float* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = float((x + 0.5) / width);
            p[1] = float((y + 0.5) / height);
            p[2] = 0.25f;
            p[3] = 1;
        }
    }
    return testing::floatImage(width, height, rgba);
}

TEST(CameraThumbnailRenderer, ShrinksHDFramesTo320MatchingACPUDownscale) {
    LUMETRA_REQUIRE_GPU();
    RendererFixture fixture;
    auto results = fixture.render({gradient(1920, 1080)});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    const Bitmap& bitmap = *results[0];
    ASSERT_EQ(bitmap.width, 320);
    ASSERT_EQ(bitmap.height, 180);
    // One maximum over the 57,600 pixels gives a single failure message instead of thousands.
    int worst = 0;
    for (int row = 0; row < 180; ++row) {
        for (int x = 0; x < 320; ++x) {
            // Rows top-down: the top row is the picture's top.
            const double red = (x + 0.5) / 320, green = (179 - row + 0.5) / 180;
            const std::uint8_t* p = bitmap.pixel(x, row);
            // Blue is 0.25 * 255 = 63.75, which rounds to 64.
            worst = std::max({worst, std::abs(int(p[0]) - int(std::lround(red * 255))),
                              std::abs(int(p[1]) - int(std::lround(green * 255))),
                              std::abs(int(p[2]) - 64), std::abs(int(p[3]) - 255)});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(CameraThumbnailRenderer, KeepsSmallFramesAndRefusesUnboundedOnes) {
    LUMETRA_REQUIRE_GPU();
    RendererFixture fixture;
    // Results are stored in order of completion, not of request: the unbounded colour and the
    // empty image, submitted second and third, fill the first two places.
    auto results = fixture.render({gradient(200, 100), Image::constantColor({1, 0, 0, 1}), Image(),
                                   DemoSource::frame(2.0, 1280, 720)});
    ASSERT_EQ(results.size(), 4u);
    // The refusals answer at once, before the renders complete.
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    ASSERT_TRUE(results[2]);
    EXPECT_EQ(results[2]->width, 200);
    EXPECT_EQ(results[2]->height, 100);
    const std::uint8_t* corner = results[2]->pixel(0, 99);  // bottom-left texel
    // The first texel centre is 0.5 / 200 * 255 = 0.64, which rounds to 1; an upside-down bitmap
    // would show green near 254 here.
    EXPECT_NEAR(corner[0], std::lround(0.5 / 200 * 255), 1);
    EXPECT_NEAR(corner[1], std::lround(0.5 / 100 * 255), 1);
    ASSERT_TRUE(results[3]);
    EXPECT_EQ(results[3]->width, 320);
    EXPECT_EQ(results[3]->height, 180);
    EXPECT_EQ(results[3]->pixels.size(), 320u * 180 * 4);
    int lit = 0;
    for (std::size_t i = 0; i < results[3]->pixels.size(); i += 4) {
        // The comparison adds 1 for each pixel whose three colour bytes sum to more than 30.
        lit += results[3]->pixels[i] + results[3]->pixels[i + 1] + results[3]->pixels[i + 2] > 30;
    }
    EXPECT_GT(lit, 320 * 180 / 2);
}

}  // namespace
}  // namespace lumetra
