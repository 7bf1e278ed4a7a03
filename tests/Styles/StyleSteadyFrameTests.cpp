/*
 * Renders every built-in style on the GPU and checks, through the counters of compiled programs
 * and made textures, that once a style has drawn its first frame the later ones add to neither.
 * The warm-up runs first and must already have compiled the built-in kernels. Picture and mask
 * become textures once, before any counting, and all styles read the same two.
 */
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "Styles/GeometricStyle.h"
#include "TestSupport/BuiltinStyleList.h"
#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/ConcertPalettes.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(StyleSteadyFrames, KernelsCompileInTheWarmUpAndSteadyFramesCompileAndMakeNothing) {
    LUMETRA_REQUIRE_GPU();
    ConcertPalettes::installWarmUpStep();
    ShaderPrewarmer::prewarmInBackground({});
    ShaderPrewarmer::queue().drain();
    // Emptied only after the drain, when the queued warm-up has finished.
    ShaderPrewarmer::setPaletteKernelStep({});
    ASSERT_TRUE(ConcertPalettes::prewarmFlag().isDone());
    // Taken before prepareAll(), so a kernel the warm-up had left out would raise the count there.
    auto compiled = ShaderProgram::compiledCount();
    BuiltinKernels::prepareAll();
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled) << "all compiled in the warm-up";

    // Camera-like frames as textures, as the pipeline gets them.
    const Rect frame{0, 0, 96, 54};
    auto& renderer = testing::imageRenderer();
    auto pictureTexture =
        renderer.renderToTexture(testing::cameraLikePicture(96, 54), frame, TextureFormat::rgba8);
    auto maskTexture =
        renderer.renderToTexture(testing::cameraLikeMask(96, 54), frame, TextureFormat::rgba8);
    Image picture = Image::fromTexture(pictureTexture);
    std::vector<std::uint8_t> out(96 * 54 * 4);
    for (const auto& entry : testing::builtinStyles()) {
        auto style = entry.make();
        auto frameAt = [&](double time) {
            StyleContext ctx;
            ctx.time = time;
            ctx.unitScale = 96.0 / 1920;
            ctx.personMask = Image::fromTexture(maskTexture);
            Image styled = style->apply(picture, ctx);
            if (auto* geometric = dynamic_cast<GeometricStyle*>(style.get())) {
                // The result is dropped: the call is here so that programs or textures made for
                // the mask count too.
                geometric->transformMask(*ctx.personMask, ctx);
            }
            // A failed ASSERT inside the lambda leaves only this frame; the loop over the styles
            // goes on.
            ASSERT_TRUE(renderer.renderToRGBA8(styled, frame, out));
        };
        // The first frame may still compile and make textures, so both counts are read after it.
        frameAt(0.02);
        auto programs = ShaderProgram::compiledCount();
        auto textures = Texture::madeCount();
        // The same moment of later beats (and strobe intervals): the same work, other values.
        for (double time : {1.02, 2.52}) {
            frameAt(time);
        }
        EXPECT_EQ(ShaderProgram::compiledCount(), programs) << entry.id;
        EXPECT_EQ(Texture::madeCount(), textures) << entry.id;
    }
}

}  // namespace
}  // namespace lumetra
