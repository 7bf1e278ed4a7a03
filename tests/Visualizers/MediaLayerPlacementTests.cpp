/*
 * Checks where an image, an animation and a video land when scaled, rotated and shifted, and that
 * this placement costs no render pass of its own. Each layer is settled until it can draw,
 * composited over black, and sampled on a grid of single pixels. The expected colour comes from
 * undoing the placement: a sample is mapped back into the source picture, whose left half is red
 * and right half blue. The same fractions are used at two widths, so an offset or size kept in
 * pixels would show at one of them. The second width must also get by with the programs compiled
 * for the first.
 */
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Visualizers/AnimatedImageVisualizer.h"
#include "Visualizers/ImageVisualizer.h"
#include "Visualizers/MediaLayerTesting.h"
#include "Visualizers/VideoLoopVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumetra {
namespace {

using testing::MediaFixtures;

// Filled by position in the test's table, so the order of the members matters. The source size is
// in source pixels and has to match the fixture the look was made from, because expectedAt derives
// the whole placement from it.
struct Layer {
    std::string what;
    std::shared_ptr<Visualizer> look;
    MediaFit fit;
    double sourceWidth, sourceHeight;
    // Brings the layer to the point where it draws (loads, decodes).
    std::function<void(const VisualizerFrame&)> settle;
};

// Red where the placed picture's left half lands, blue for its right half, black (the picture
// below) outside; none near an edge, where the two sizes may round differently.
std::optional<std::array<int, 3>> expectedAt(Point p, const Rect& extent, const Layer& layer) {
    // The smaller ratio shows the whole picture, the larger one covers the frame. For a 200 × 100
    // source on 1920 × 1080 the ratios are 9.6 and 10.8, so a layer using the wrong fit is off by
    // an eighth.
    const double base =
        layer.fit == MediaFit::whole
            ? std::min(extent.width / layer.sourceWidth, extent.height / layer.sourceHeight)
            : std::max(extent.width / layer.sourceWidth, extent.height / layer.sourceHeight);
    // The scale here, and the rotation and offsets below, repeat the parameters the test sets on
    // each look.
    const double k = base * 0.6;
    // The order matters: the source centre goes to the origin first, so scale and rotation turn
    // about it, and the shift comes last. On 1920 × 1080 the centre lands at (1248, 432).
    const AffineTransform placed =
        AffineTransform::translation(-layer.sourceWidth / 2, -layer.sourceHeight / 2)
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::rotation(0.4))
            .then(AffineTransform::translation(extent.width * (0.5 + 0.15),
                                               extent.height * (0.5 - 0.1)));
    const Point s = placed.inverted().apply(p);
    // Three output pixels expressed in source pixels. With k = 9.6 × 0.6 = 5.76 that is 0.52, so
    // the undecided band stays equally wide on screen at both sizes.
    const double margin = 3 / k;
    const bool inside = s.x > margin && s.x < layer.sourceWidth - margin && s.y > margin &&
                        s.y < layer.sourceHeight - margin;
    const bool outside = s.x < -margin || s.x > layer.sourceWidth + margin || s.y < -margin ||
                         s.y > layer.sourceHeight + margin;
    if (outside) {
        return std::array{0, 0, 0};
    }
    // The seam between the halves also spreads over a couple of source pixels in the video.
    if (!inside || std::abs(s.x - layer.sourceWidth / 2) < margin + 2.5) {
        return std::nullopt;
    }
    // The halves split along the source's x axis, so y no longer matters once the sample is known
    // to be inside.
    return s.x < layer.sourceWidth / 2 ? std::array{255, 0, 0} : std::array{0, 0, 255};
}

TEST(MediaLayers, PlaceInFractionsOfThePictureAtAnyWidthWithinTheCompositePass) {
    LUMETRA_REQUIRE_GPU();
    auto& fixtures = MediaFixtures::shared();
    // Twice as wide as high, while the frames are 16:9: a picture of the frame's own shape would
    // give both fits the same size.
    const auto still = fixtures.halves("halves.png", 200, 100);
    auto image = std::make_shared<ImageVisualizer>("media-a", "A", still);
    auto animation = std::make_shared<AnimatedImageVisualizer>("media-b", "B", still);
    auto video = std::make_shared<VideoLoopVisualizer>("media-c", "C",
                                                       fixtures.halvesVideo("halves.mp4", 64, 32));
    const Layer layers[] = {
        {"image", image, MediaFit::whole, 200, 100,
         [&](const VisualizerFrame& f) {
             image->render(f);
             image->loadGroup().wait();
         }},
        {"animation", animation, MediaFit::cover, 200, 100,
         [&](const VisualizerFrame& f) {
             animation->render(f);
             animation->loadGroup().wait();
         }},
        {"video", video, MediaFit::cover, 64, 32,
         [&](const VisualizerFrame& f) {
             for (int i = 0; i < 2; ++i) {
                 video->render(f);
                 video->waitForBackgroundWork();
             }
         }},
    };
    ImageRenderer& renderer = testing::imageRenderer();
    for (const Layer& layer : layers) {
        testing::setParameter(*layer.look, "scale", 0.6);
        testing::setParameter(*layer.look, "rotation", 0.4);
        testing::setParameter(*layer.look, "offsetX", 0.15);
        testing::setParameter(*layer.look, "offsetY", -0.1);
        for (double width : {1920.0, 3840.0}) {
            const Rect extent{0, 0, width, width * 9 / 16};
            const VisualizerFrame frame = testing::frameAt(0.1, extent);
            layer.settle(frame);
            const auto drawn = layer.look->render(frame);
            ASSERT_TRUE(drawn) << layer.what << " at " << width;
            const Image composed = composite(*drawn, frame.upstream, layer.look->blend(), extent);
            // Taken before the samples are drawn, so programs compiled while reading pixels count.
            // At 1920 that is expected and not checked.
            const auto compiledBefore = ShaderProgram::compiledCount();
            int checked = 0;
            // A 9 × 9 grid of 81 samples, moved to pixel centres: 1920 / 10 gives 192.5.
            for (int i = 1; i < 10; ++i) {
                for (int j = 1; j < 10; ++j) {
                    const Point p{std::floor(extent.width * i / 10) + 0.5,
                                  std::floor(extent.height * j / 10) + 0.5};
                    const auto expected = expectedAt(p, extent, layer);
                    if (!expected) {
                        continue;
                    }
                    // Read again before each sample, so the differences below belong to one
                    // pixel's render.
                    const auto stats = renderer.statistics();
                    // pixelOf takes the pixel's corner, so the half added for the centre comes off
                    // again.
                    const auto got = testing::pixelOf(composed, p.x - 0.5, p.y - 0.5);
                    // Placement folds into the composite's one pass: no pass, no intermediate
                    // of its own.
                    EXPECT_EQ(renderer.statistics().passes - stats.passes, 1u);
                    EXPECT_EQ(renderer.statistics().intermediateTextures,
                              stats.intermediateTextures);
                    for (std::size_t c = 0; c < 3; ++c) {
                        EXPECT_NEAR(got[c], (*expected)[c], 24)
                            << layer.what << " at " << width << ", sample " << i << ", " << j;
                    }
                    ++checked;
                }
            }
            // Undecided samples are skipped, so without a minimum a wrong placement formula could
            // pass by checking next to nothing.
            EXPECT_GT(checked, 60) << layer.what;
            if (width > 1920) {
                // The second size uses the programs the first made: nothing of the layer's own.
                EXPECT_EQ(ShaderProgram::compiledCount(), compiledBefore) << layer.what;
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
