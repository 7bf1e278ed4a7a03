/*
 * Renders small images on the GPU and compares the pixels read back with values worked out by hand
 * or on the CPU. Images are built by chaining filters, and the passes are counted when a helper or
 * an ImageRenderer draws a rectangle of the result. That rectangle sets the origin of the
 * read-back, so pixel indices count from its corner and not from the image's. Colours come back
 * premultiplied, while constant colours and matrices work on straight ones. Several tests compare
 * cumulative counters of passes, shaders or textures, so the place where the first reading is
 * taken matters.
 */
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageKernel.h"
#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace lumetra {
namespace {

using Pixel = std::array<int, 4>;

// Channels run red, green, blue, alpha from 0 to 255. A failed check does not end the loop, so one
// call can report all four channels. A tolerance of 1 absorbs the rounding of values such as 0.5 ×
// 255 = 127.5, which may come back as 127 or 128.
void expectNear(const Pixel& got, const Pixel& expected, int tolerance, const char* what) {
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_LE(std::abs(got[c] - expected[c]), tolerance)
            << what << " channel " << c << ": got " << got[c] << ", expected " << expected[c];
    }
}

// Draws a single pixel whose lower corner is (x, y). The defaults read the pixel at the origin,
// which is the whole of the 1 × 1 sources used below.
Pixel render1(const Image& image, double x = 0, double y = 0) {
    auto p = testing::renderRGBA8(image, {x, y, 1, 1});
    return {p[0], p[1], p[2], p[3]};
}

TEST(ImageFilterTest, ConstantColourTakesShapeWhenCropped) {
    LUMETRA_REQUIRE_GPU();
    // The colour is given straight, so the pixels expected below carry the alpha: red 1 × 0.5 ×
    // 255 = 127.5 and green 0.5 × 0.5 × 255 = 63.75, hence 128 and 64.
    Image solid = Image::constantColor({1, 0.5f, 0, 0.5f});
    EXPECT_TRUE(solid.extent().isInfinite());
    // The crop covers pixels 2 and 3 on both axes. (1, 2) and (4, 4) are the nearest pixels
    // outside it on either side, so an edge that is off by one shows up.
    Image square = solid.cropped({2, 2, 2, 2});
    auto p = testing::renderRGBA8(square, {0, 0, 6, 6});
    expectNear(testing::pixelAt(p, 6, 6, 2, 2), {128, 64, 0, 128}, 1, "inside");
    EXPECT_EQ(testing::pixelAt(p, 6, 6, 1, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(testing::pixelAt(p, 6, 6, 4, 4), (Pixel{0, 0, 0, 0}));
}

TEST(ImageFilterTest, ColorMatrixWorksOnStraightColourAndFusesInOrder) {
    LUMETRA_REQUIRE_GPU();
    Image source = testing::floatImage(1, 1, {0.4f, 0.2f, 0.1f, 0.5f});  // straight 0.8 0.4 0.2
    // Alpha to half: premultiplied values halve.
    expectNear(render1(source.colorMatrixed(ColorMatrix::alphaScale(0.5f))), {51, 26, 13, 64}, 1,
               "alpha half");
    // Red from green, then a bias on blue: both steps in one fetch.
    ColorMatrix swap;
    // A row holds the weights of the input channels for one output channel, so red now copies
    // green. The other rows keep their defaults, which the expected values treat as identity.
    swap.r = {0, 1, 0, 0};
    ColorMatrix bias;
    bias.bias = {0, 0, 0.3f, 0};
    // The steps apply in call order: straight (0.8, 0.4, 0.2) keeps its colour at alpha 0.25, then
    // red becomes 0.4, then blue rises to 0.5. Blue comes out as 0.5 × 0.25 × 255 = 32. A bias
    // added to premultiplied blue would give (0.05 + 0.3) × 255 = 89.
    Image twice = source.colorMatrixed(ColorMatrix::alphaScale(0.5f)).colorMatrixed(swap);
    twice = twice.colorMatrixed(bias);
    // Straight (0.4, 0.4, 0.5) at alpha 0.25.
    expectNear(render1(twice), {26, 26, 32, 64}, 1, "chain");
    // On a constant the matrix is applied before any pass.
    expectNear(render1(Image::constantColor({0.8f, 0.4f, 0.2f, 1}).colorMatrixed(swap)),
               {102, 102, 51, 255}, 1, "constant");
}

TEST(ImageFilterTest, AlphaScalesAndOpaqueMatricesFoldIntoTheFetchThatReadsThem) {
    LUMETRA_REQUIRE_GPU();
    Image source = testing::floatImage(1, 1, {0.4f, 0.2f, 0.1f, 0.5f});  // straight 0.8 0.4 0.2
    ColorMatrix swap;
    swap.r = {0, 1, 0, 0};
    // Grey of red, opaque (alpha a constant 1), then alpha from luminance.
    ColorMatrix grey;
    // All three colours copy straight red. The zero alpha row and the alpha bias of 1 make the
    // result opaque whatever alpha came in.
    grey.r = grey.g = grey.b = {1, 0, 0, 0};
    grey.a = {0, 0, 0, 0};
    grey.bias = {0, 0, 0, 1};
    ColorMatrix luma;
    luma.r = luma.g = luma.b = {0, 0, 0, 0};
    // The weights add up to 1, so a grey of 0.8 gives alpha 0.8, or 204. The colour rows are zero,
    // which leaves black behind that alpha.
    luma.a = {0.299f, 0.587f, 0.114f, 0};
    const auto half = ColorMatrix::alphaScale(0.5f);
    // Besides the pixel, a case states how many passes its drawing may take. A chain that stops
    // folding still gives the right colour, and only the pass count reveals it.
    struct Case {
        const char* what;
        Image image;
        Pixel expected;
        std::uint64_t passes;
    } cases[] = {
        {"scale of a scale", source.colorMatrixed(half).colorMatrixed(half), {26, 13, 6, 32}, 1},
        // Straight (0.4, 0.4, 0.2) at alpha 0.25.
        {"matrix, then scale", source.colorMatrixed(swap).colorMatrixed(half), {26, 26, 13, 64},
         1},
        // Straight colour is lost at alpha 0: the scale is drawn before the matrix reads it.
        {"scale to nothing, then matrix",
         source.colorMatrixed(ColorMatrix::alphaScale(0)).colorMatrixed(swap), {0, 0, 0, 0}, 2},
        // Alpha 0.8: the straight red.
        {"opaque matrix, then luminance", source.colorMatrixed(grey).colorMatrixed(luma),
         {0, 0, 0, 204}, 1},
    };
    for (const auto& c : cases) {
        // The renderer's statistics accumulate over its lifetime, so the difference around one
        // render is compared and not the total.
        const auto passes = testing::imageRenderer().statistics().passes;
        expectNear(render1(c.image), c.expected, 1, c.what);
        EXPECT_EQ(testing::imageRenderer().statistics().passes - passes, c.passes) << c.what;
    }
}

TEST(ImageFilterTest, GaussianBlurSpreadsAnImpulseSymmetricallyAndKeepsItsSum) {
    LUMETRA_REQUIRE_GPU();
    std::vector<float> impulse(9 * 9 * 4, 0.0f);
    // Sets all four channels of pixel (4, 4), the centre of the 9 × 9 picture, starting at float
    // (4 × 9 + 4) × 4 = 160.
    std::fill_n(impulse.begin() + (4 * 9 + 4) * 4, 4, 1.0f);
    Image blurred = testing::floatImage(9, 9, impulse).gaussianBlurred(1.0);
    // With sigma 1 the blur reaches 3 pixels, so 9 grows to 3 + 9 + 3 = 15 and the origin moves to
    // -3.
    EXPECT_EQ(blurred.extent(), (Rect{-3, -3, 15, 15}));
    // Float output is needed here: one step of an 8-bit channel is about 0.004, coarser than the
    // tolerances of 1e-3 and 1e-4 below.
    auto texture = ImageRenderer(testing::gpuDevice())
                       .renderToTexture(blurred, {-3, -3, 15, 15}, TextureFormat::rgba32f);
    auto values = texture->readRGBAFloat();
    // Takes image coordinates, which start at -3, and returns the alpha there. (4, 4) becomes
    // column 7 of row 7, at index (7 × 15 + 7) × 4 + 3 = 451.
    auto at = [&](int x, int y) { return values[std::size_t((y + 3) * 15 + (x + 3)) * 4 + 3]; };
    double sum = 0;
    for (std::size_t i = 3; i < values.size(); i += 4) {
        sum += values[i];
    }
    EXPECT_NEAR(sum, 1.0, 2e-3);
    // Weights of a Gaussian cut off at 3 pixels and normalised to a sum of 1: exp(-d²/2) for d = 0
    // to 3, with both sides counted for d > 0. That gives g0 ≈ 0.399 and g1 ≈ 0.242. The blur is
    // separable, so a pixel's value is the product of its horizontal and vertical weights: g0 × g0
    // ≈ 0.159 at the centre.
    double g1 = std::exp(-0.5) / (1 + 2 * std::exp(-0.5) + 2 * std::exp(-2.0) + 2 * std::exp(-4.5));
    double g0 = 1 / (1 + 2 * std::exp(-0.5) + 2 * std::exp(-2.0) + 2 * std::exp(-4.5));
    EXPECT_NEAR(at(4, 4), g0 * g0, 1e-3);
    EXPECT_NEAR(at(5, 4), g0 * g1, 1e-3);
    EXPECT_NEAR(at(3, 4), at(5, 4), 1e-4);
    EXPECT_NEAR(at(4, 3), at(4, 5), 1e-4);
    // Four pixels from the impulse is one past the reach of 3, so nothing may arrive there.
    EXPECT_NEAR(at(8, 4), 0.0, 1e-4);
}

TEST(ImageFilterTest, WideBlurFollowsTheGaussianProfileOfAnEdge) {
    LUMETRA_REQUIRE_GPU();
    // White right of x = 64, black left of it, clamped so that only the edge matters.
    std::vector<float> edge(128 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 128; ++x) {
            float v = x >= 64 ? 1.0f : 0.0f;
            std::fill_n(edge.begin() + (y * 128 + x) * 4, 3, v);
            edge[std::size_t((y * 128 + x) * 4 + 3)] = 1;
        }
    }
    for (double sigma : {2.0, 8.0, 20.0}) {
        // Clamping repeats the border pixels outwards. Without it the blur would mix in
        // transparent black from beyond the picture, and at sigma 20 that would pull down the
        // white side far inside the range checked.
        Image blurred = testing::floatImage(128, 4, edge).clampedToExtent().gaussianBlurred(sigma);
        auto p = testing::renderRGBA8(blurred, {0, 0, 128, 4});
        for (int x = 4; x < 124; x += 3) {
            // Distance from the pixel's centre to the edge, which lies between pixels 63 and 64: x
            // = 64 gives 0.5 and x = 63 gives -0.5.
            double d = x + 0.5 - 64;
            // A step blurred by a Gaussian is the Gaussian's running integral: 0.5 on the edge
            // itself and about 0.84 at one sigma on the white side.
            double expected = 0.5 * (1 + std::erf(d / (sigma * std::sqrt(2.0))));
            EXPECT_NEAR(testing::pixelAt(p, 128, 4, x, 2)[0] / 255.0, expected, 0.03)
                << "sigma " << sigma << " at x " << x;
        }
    }
}

TEST(ImageFilterTest, BlendWithMaskMixesByLuminanceOrAlpha) {
    LUMETRA_REQUIRE_GPU();
    Image red = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 3, 1});
    Image blue = Image::constantColor({0, 0, 1, 1}).cropped({0, 0, 3, 1});
    // White, black and 50 % grey; the alpha mask has alpha 1, 0 and 0.5.
    Image luminance = testing::floatImage(3, 1, {1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1});
    // The colours are premultiplied, so the last pixel is white at half alpha and not a
    // translucent grey.
    Image alpha = testing::floatImage(3, 1, {1, 1, 1, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f});
    // Both variants must give the same picture: the receiver where the mask is full, the argument
    // where it is empty, and the even mix in between, 127.5 for red and for blue.
    for (const Image& result :
         {red.blendedWithMask(blue, luminance), red.blendedWithAlphaMask(blue, alpha)}) {
        auto p = testing::renderRGBA8(result, {0, 0, 3, 1});
        expectNear(testing::pixelAt(p, 3, 1, 0, 0), {255, 0, 0, 255}, 1, "white mask");
        expectNear(testing::pixelAt(p, 3, 1, 1, 0), {0, 0, 255, 255}, 1, "black mask");
        expectNear(testing::pixelAt(p, 3, 1, 2, 0), {128, 0, 128, 255}, 1, "grey mask");
    }
}

TEST(ImageFilterTest, DissolveMixesPremultipliedValuesByTimeOverTheUnion) {
    LUMETRA_REQUIRE_GPU();
    // Half-transparent red over two pixels, opaque blue over the second and third.
    Image red = Image::constantColor({1, 0, 0, 0.5f}).cropped({0, 0, 2, 1});
    Image blue = Image::constantColor({0, 0, 1, 1}).cropped({1, 0, 2, 1});
    struct Case {
        double time;
        Pixel first, second, third;
    };
    // At 0.25 the red image weighs 0.75: 0.5 × 0.75 × 255 = 96 in red and alpha. Where both lie,
    // alpha is 0.375 + 0.25 = 0.625, or 159. A time of 7 behaves as 1, and a time that is not a
    // number behaves as 0, leaving the first image as it was.
    for (const Case& c : {
             Case{0.25, {96, 0, 0, 96}, {96, 0, 64, 159}, {0, 0, 64, 64}},
             Case{1.0, {0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}},
             Case{7.0, {0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}},
             Case{std::nan(""), {128, 0, 0, 128}, {128, 0, 0, 128}, {0, 0, 0, 0}},
         }) {
        Image mixed = red.dissolvedInto(blue, c.time);
        // The extent stays the union at the end times too, when one of the images no longer adds
        // anything.
        EXPECT_EQ(mixed.extent(), (Rect{0, 0, 3, 1}));
        auto p = testing::renderRGBA8(mixed, {0, 0, 3, 1});
        expectNear(testing::pixelAt(p, 3, 1, 0, 0), c.first, 1, "image only");
        expectNear(testing::pixelAt(p, 3, 1, 1, 0), c.second, 1, "both");
        expectNear(testing::pixelAt(p, 3, 1, 2, 0), c.third, 1, "target only");
    }
}

TEST(ImageFilterTest, GeneratorsTakeTheirDocumentedValues) {
    LUMETRA_REQUIRE_GPU();
    Image ramp = Image::smoothLinearGradient({0.5, 0}, {8.5, 0}, {0, 0, 0, 1}, {1, 1, 1, 1});
    // The row starts at x = -2, so index i has its centre at i - 1.5. Index 2 falls on 0.5 (the
    // first point), index 6 on 4.5 (half way) and index 10 on 8.5 (the second point). Index 4 is a
    // quarter of the way, where smoothstep gives 0.25² × (3 - 0.5) = 0.156, about 40.
    auto r = testing::renderRGBA8(ramp, {-2, 0, 13, 1});
    EXPECT_EQ(testing::pixelAt(r, 13, 1, 0, 0), (Pixel{0, 0, 0, 255}));  // before point0
    EXPECT_EQ(testing::pixelAt(r, 13, 1, 2, 0), (Pixel{0, 0, 0, 255}));  // at point0
    expectNear(testing::pixelAt(r, 13, 1, 6, 0), {128, 128, 128, 255}, 1, "midpoint");
    EXPECT_EQ(testing::pixelAt(r, 13, 1, 10, 0), (Pixel{255, 255, 255, 255}));  // at point1
    // Smoothstep: a quarter of the way is below a quarter of the value.
    EXPECT_LT(testing::pixelAt(r, 13, 1, 4, 0)[0], 64);

    // The centre lies on the middle of pixel (4, 4), so that pixel takes the first colour exactly.
    // Pixel 9 is 5 away, past the radius of 4, and pixel 6 is half a radius out. Its bounds are
    // loose, requiring a fall-off but no exact profile.
    Image spot = Image::gaussianGradient({4.5, 4.5}, {1, 1, 1, 1}, {0, 0, 0, 0}, 4);
    auto s = testing::renderRGBA8(spot, {0, 0, 10, 10});
    EXPECT_EQ(testing::pixelAt(s, 10, 10, 4, 4), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixelAt(s, 10, 10, 9, 4), (Pixel{0, 0, 0, 0}));  // beyond the radius
    int mid = testing::pixelAt(s, 10, 10, 6, 4)[3];
    EXPECT_GT(mid, 40);
    EXPECT_LT(mid, 220);

    Image noise = Image::randomNoise();
    auto a = testing::renderRGBA8(noise, {-8, -8, 16, 16});
    // Drawing the field directly and through a crop must agree byte for byte, which holds only if
    // the noise depends on position alone. The negative origin includes coordinates below zero.
    auto b = testing::renderRGBA8(noise.cropped({-8, -8, 16, 16}), {-8, -8, 16, 16});
    EXPECT_EQ(a, b) << "the same field every time";
    std::set<int> distinct(a.begin(), a.end());
    EXPECT_GT(distinct.size(), 150u);
    double mean = 0;
    for (auto v : a) {
        mean += v;
    }
    EXPECT_NEAR(mean / double(a.size()), 127.5, 8);
}

TEST(ImageFilterTest, KernelTakesOrderedArgumentsOfEveryKind) {
    LUMETRA_REQUIRE_GPU();
    auto kernel = ImageKernel::make("tint", R"(
vec4 tint(Sampler image, float amount, vec2 offset, vec3 unused, vec4 color) {
    vec4 c = sampleImage(image, destCoord() + offset);
    return mix(c, color * c.a, amount) + vec4(unused * 0.0, 0.0);
})");
    Image source = testing::floatImage(2, 1, {1, 0, 0, 1, 0, 1, 0, 1});
    // Arguments bind to the kernel's parameters by position. Pixel 0 reads green from pixel 1 and
    // mixes it half and half with blue: (0, 0.5, 0.5, 1). Pixel 1 reads past the source, gets
    // alpha 0, and the tint scaled by that alpha vanishes too.
    Image tinted =
        kernel->apply({0, 0, 2, 1}, {source, 0.5f, Vec2{1, 0}, Vec3{}, Color{0, 0, 1, 1}});
    auto p = testing::renderRGBA8(tinted, {0, 0, 3, 1});
    expectNear(testing::pixelAt(p, 3, 1, 0, 0), {0, 128, 128, 255}, 1, "reads its right neighbour");
    expectNear(testing::pixelAt(p, 3, 1, 1, 0), {0, 0, 0, 0}, 0, "neighbour outside");
    expectNear(testing::pixelAt(p, 3, 1, 2, 0), {0, 0, 0, 0}, 0, "outside the extent");
}

TEST(ImageFilterTest, KernelSamplesBetweenPixelsAreInterpolated) {
    LUMETRA_REQUIRE_GPU();
    auto halfStep = ImageKernel::make("halfStep", R"(
vec4 halfStep(Sampler image) { return sampleImage(image, destCoord() + vec2(0.5, 0.0)); })");
    Image ramp = testing::floatImage(2, 1, {0, 0, 0, 1, 1, 1, 1, 1});
    // Pixel 0 has its centre at 0.5, so the sample falls at 1.0, midway between the texel centres
    // 0.5 and 1.5. Nearest-texel sampling would return 0 or 255.
    auto p = testing::renderRGBA8(halfStep->apply({0, 0, 1, 1}, {ramp}), {0, 0, 1, 1});
    EXPECT_NEAR(p[0], 128, 1) << "half way between black and white";
}

TEST(ImageFilterTest, KernelThatDoesNotCompileIsLoggedOnceAndNeverRetried) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    auto broken = ImageKernel::make("brokenKernel", "vec4 brokenKernel(Sampler s) { return ; }");
    Image source = testing::floatImage(1, 1, {1, 1, 1, 1});
    // A failing kernel must not fail the frame: the result draws as transparent. Three frames and
    // the prepare call below together may leave one log entry.
    for (int frame = 0; frame < 3; ++frame) {
        Image result = broken->apply({0, 0, 1, 1}, {source});
        EXPECT_EQ(render1(result), (Pixel{0, 0, 0, 0})) << "frame " << frame;
    }
    EXPECT_FALSE(broken->prepare());
    EXPECT_TRUE(broken->hasFailed());
    EXPECT_EQ(log.count(LogCategory::render, "brokenKernel"), 1u);
    // Once the failure is known, apply returns an empty image, so there is nothing left to draw.
    EXPECT_TRUE(broken->apply({0, 0, 1, 1}, {source}).isEmpty());

    // This body is valid GLSL. The kernel is refused for its parameter type, and the message names
    // that type.
    auto unsupported = ImageKernel::make("odd", "vec4 odd(mat2 m) { return vec4(1.0); }");
    EXPECT_FALSE(unsupported->prepare());
    EXPECT_EQ(log.count(LogCategory::render, "unsupported parameter type 'mat2'"), 1u);
}

TEST(ImageFilterTest, KernelCompilesOneProgramPerInputFormAndPreparesTheClampedOne) {
    LUMETRA_REQUIRE_GPU();
    testing::imageRenderer();  // its own programs are made with it
    const char* source =
        "vec4 shifted(Sampler s) { return sampleImage(s, destCoord() + vec2(3.0, 0.0)); }";
    Image texture = testing::floatImage(2, 1, {1, 0, 0, 1, 0, 1, 0, 1});
    auto shifted = [&](const ImageKernel& kernel, const Image& input) {
        return render1(kernel.apply({0, 0, 2, 1}, {input}, 4.0));
    };
    // Pixel 0 samples at 0.5 + 3 = 3.5, beyond the 2-pixel texture, so a clamped input answers
    // with its last texel, green.
    const Pixel repeatedEdge{0, 255, 0, 255};
    // A program is two stages, the vertex and the fragment shader.
    const std::uint64_t oneProgram = 2;

    // Unprepared: the first frame builds only the program its inputs need.
    auto unprepared = ImageKernel::make("shifted", source);
    auto compiled = ShaderProgram::compiledCount();
    EXPECT_EQ(shifted(*unprepared, texture.clampedToExtent()), repeatedEdge);
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled + oneProgram);

    auto prepared = ImageKernel::make("shifted", source);
    ASSERT_TRUE(prepared->prepare(ImageKernel::Inputs::clampedTextures));
    // Read again after prepare, so that the program built there is not charged to the render that
    // follows.
    compiled = ShaderProgram::compiledCount();
    EXPECT_EQ(shifted(*prepared, texture.clampedToExtent()), repeatedEdge);
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled) << "the clamped form was prepared";
    // The pixel is ignored here; the call is made for the compilation it causes.
    shifted(*prepared, texture);
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled + oneProgram) << "the plain form is another";
}

TEST(ImageFilterTest, SteadyFramesTakeEveryTextureFromThePool) {
    LUMETRA_REQUIRE_GPU();
    // A renderer of its own keeps the pass count free of other tests' drawing.
    ImageRenderer renderer(testing::gpuDevice());
    Image source = testing::floatImage(2, 2, std::vector<float>(16, 0.5f));
    auto frame = [&](float t) {
        // The shape of a frame: a blurred layer, a kernel and composites over a generator.
        Image layer = source.transformed(AffineTransform::scale(8, 8)).gaussianBlurred(2);
        // The radius grows with t, so successive frames differ in content while their sizes stay
        // the same.
        Image spot = Image::gaussianGradient({8, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, 6 + t);
        Image picture = layer.composited(
            CompositeMode::screen, Image::constantColor({0, 0, 0, 1}).cropped({0, 0, 16, 16}));
        picture = spot.composited(CompositeMode::overlay, picture).cropped({0, 0, 16, 16});
        std::vector<std::uint8_t> out(16 * 16 * 4);
        ASSERT_TRUE(renderer.renderToRGBA8(picture, {0, 0, 16, 16}, out));
    };
    // The first frame may create textures. The count is read after it, and the four later frames
    // must add none.
    frame(0);
    auto before = Texture::madeCount();
    auto passes = renderer.statistics().passes;
    for (int i = 1; i < 5; ++i) {
        frame(float(i));
    }
    EXPECT_EQ(Texture::madeCount(), before);
    // Shows that the later frames were really drawn, since an unchanged texture count would also
    // result from drawing nothing.
    EXPECT_GT(renderer.statistics().passes, passes);
}

TEST(GPUComputeTest, ComputeKernelWritesAnRGBA16FTexture) {
    LUMETRA_REQUIRE_GPU();
    auto program = ShaderProgram::compute(R"(#version 450 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(rgba16f, binding = 0) writeonly uniform image2D target;
uniform float scale;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= imageSize(target).x || p.y >= imageSize(target).y) return;
    imageStore(target, p, vec4(float(p.x) * scale, float(p.y) * scale, 0.25, 1.0));
})");
    ASSERT_TRUE(program) << program.error().description();
    // 20 × 18 is no multiple of the 16 × 16 work group, so two groups are needed each way and the
    // shader skips positions outside. Pixel (19, 17), checked below, lies in the last group.
    auto texture = Texture::make(20, 18, TextureFormat::rgba16f);
    (*program)->setFloat("scale", 0.5f);
    dispatchCompute(**program, *texture);
    auto v = texture->readRGBAFloat();
    auto at = [&](int x, int y, int c) { return v[std::size_t((y * 20 + x) * 4 + c)]; };
    EXPECT_FLOAT_EQ(at(0, 0, 0), 0.0f);
    // 19 × 0.5 = 9.5 is exact in a 16-bit float and lies above 1, so it also shows that values are
    // not clamped.
    EXPECT_FLOAT_EQ(at(19, 17, 0), 9.5f);
    EXPECT_FLOAT_EQ(at(19, 17, 1), 8.5f);
    EXPECT_FLOAT_EQ(at(7, 3, 2), 0.25f);
    // The compute texture reads as an image: its row 0 is the bottom row.
    auto p = testing::renderRGBA8(Image::fromTexture(std::move(texture)), {0, 0, 20, 18});
    EXPECT_EQ(testing::pixelAt(p, 20, 18, 1, 0)[0], 128);

    auto bad = ShaderProgram::compute("#version 450 core\nvoid main() { nope; }");
    // Stops the test if the compilation succeeds, because the error is read right after.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().stage, "compute");
    EXPECT_NE(bad.error().infoLog.find("nope"), std::string::npos) << bad.error().infoLog;
}

}  // namespace
}  // namespace lumetra
