/*
 * Checks that five camera effects stop compiling shader programs and making textures once a few
 * frames have warmed them up. Each effect gets the same texture-backed picture for three warm-up
 * frames, then the two global counters are noted and five further frames must leave them
 * unchanged. After each rendered frame the shared, vision and main queues are drained in turn, so
 * that work started by the frame falls inside the same measurement.
 */
#include "Concurrency/VisionCadenceGate.h"
#include "Effects/CameraGradeEffect.h"
#include "Effects/CameraMovementEffect.h"
#include "Effects/FaceZoomEffect.h"
#include "Effects/KeyEffect.h"
#include "Effects/StutterEffect.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/BuiltinStyleList.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Reports the same box, in fractions of the frame, whatever the pixels are, so the face zoom has a
// target without the real cascade.
class OneFace final : public FaceDetector {
public:
    std::expected<std::vector<FaceBox>, std::string> detect(const VisionPixels&) override {
        return std::vector<FaceBox>{{0.4, 0.4, 0.1, 0.1}};
    }
};

TEST(CameraEffectsSteadyFrames,
     TheNewFiltersCompileInTheWarmUpAndSteadyFramesCompileAndMakeNothing) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    BuiltinKernels::prepareAll();
    const auto warmed = ShaderProgram::compiledCount();
    // These kernels must already be compiled by prepareAll: prepare succeeds and the count stays
    // where it was.
    for (const ImageKernel* k : {&BuiltinKernels::morphologyMaximum1D(),
                                 &BuiltinKernels::colorCube(), &BuiltinKernels::linearGrade()}) {
        EXPECT_TRUE(k->prepare()) << k->name();
    }
    EXPECT_EQ(ShaderProgram::compiledCount(), warmed) << "compiled by the warm-up";

    const Rect extent{0, 0, 96, 54};
    auto& renderer = testing::imageRenderer();
    // Rendered to a texture once, ahead of the loop, so that drawing the source does not count
    // against an effect.
    const Image picture = Image::fromTexture(
        renderer.renderToTexture(testing::cameraLikePicture(96, 54), extent, TextureFormat::rgba8));
    // The face zoom's clocks read these by reference; being declared before the effects, they
    // outlive them.
    double gateNow = 0, now = 0;
    std::vector<std::shared_ptr<Effect>> effects;
    auto grade = std::make_shared<CameraGradeEffect>();
    // The values are off neutral because a neutral grade adds no pass and would leave nothing to
    // measure.
    testing::setParameter(*grade, "exposure", 0.5);
    testing::setParameter(*grade, "temperature", 0.3);
    testing::setParameter(*grade, "saturation", 1.2);
    effects.push_back(grade);
    effects.push_back(std::make_shared<CameraMovementEffect>());
    auto key = std::make_shared<KeyEffect>();
    testing::setParameter(*key, "placement", 1);
    key->setBackgroundProvider([&](int) { return std::optional<Image>(picture); });
    effects.push_back(key);
    effects.push_back(std::make_shared<StutterEffect>(std::make_unique<FrameHistory>(2)));
    auto faceZoom = std::make_shared<FaceZoomEffect>(
        std::make_unique<VisionCadenceGate>(1.0 / 30, [&] { return gateNow; }),
        std::make_shared<OneFace>(), [&] { return now; });
    effects.push_back(faceZoom);
    std::vector<std::uint8_t> out(96 * 54 * 4);
    for (const auto& effect : effects) {
        auto frameAt = [&](double time) {
            StyleContext ctx;
            ctx.time = time;
            ctx.dt = 1.0 / 60;
            ctx.unitScale = 96.0 / 1920;
            EffectFrame frame{picture, std::nullopt};
            effect->apply(frame, ctx);
            // A failed assertion here leaves only the lambda; the loop over the times goes on.
            ASSERT_TRUE(renderer.renderToRGBA8(frame.image, extent, out));
            // The gate's interval of 1/30 s spans two of these steps, so detection does not have
            // to start on each frame.
            gateNow += 1.0 / 60;
            now += 1.0 / 60;
            shared.deliver();
            faceZoom->waitForVisionQueue();
            shared.main->runUntilIdle();
        };
        // Stutter captures at each beat of "Every 4": times just after bar starts capture.
        for (double time : {0.02, 2.02, 2.05}) {
            frameAt(time);
        }
        // Read after the warm-up, when the effect has made what it keeps; growth from here on
        // would be a cost per frame.
        const auto programs = ShaderProgram::compiledCount();
        const auto textures = Texture::madeCount();
        for (double time : {4.02, 4.05, 6.02, 6.05, 8.02}) {
            frameAt(time);
        }
        EXPECT_EQ(ShaderProgram::compiledCount(), programs) << effect->id();
        EXPECT_EQ(Texture::madeCount(), textures) << effect->id();
    }
}

}  // namespace
}  // namespace lumetra
