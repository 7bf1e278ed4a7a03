/*
 * Renders the program picture on the GPU and compares it with colours computed on the CPU. Plain
 * coloured images go either straight into applyTransition or through the receiver as camera
 * frames, and expectPixels reads the result back as floats. The expected values come from over and
 * scaled, which repeat the blend on premultiplied colours. Tests skip or stop at
 * LUMETRA_REQUIRE_GPU before any rendering.
 */
#include "Receiver/RoomReceiver.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace lumetra {
namespace {

using RGBA = std::array<float, 4>;

// The default size is the 4 × 2 area that expectPixels reads; other sizes make the code under test
// fit the image to the canvas.
Image solid(RGBA colour, int width = 4, int height = 2) {
    std::vector<float> pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    }
    return testing::floatImage(width, height, pixels);
}

// Source-over on premultiplied values: the C++ reference of the pictures.
RGBA over(RGBA top, RGBA bottom) {
    // The top colour already carries its alpha, so just the bottom is weighted. Half blue {0, 0,
    // 0.5, 0.5} over red gives {0.5, 0, 0.5, 1}.
    RGBA out;
    for (int c = 0; c < 4; ++c) {
        out[c] = top[c] + bottom[c] * (1 - top[3]);
    }
    return out;
}

// Alpha is scaled with the colour, which keeps the value premultiplied and makes the factor act as
// opacity.
RGBA scaled(RGBA colour, float factor) {
    return {colour[0] * factor, colour[1] * factor, colour[2] * factor, colour[3] * factor};
}

// Compares each of the 8 pixels, so an edge left uncovered by a badly fitted image is found too.
void expectPixels(const Image& image, RGBA expected, const char* what) {
    const auto rendered = testing::renderFloat(image, {0, 0, 4, 2});
    ASSERT_EQ(rendered.size(), 4u * 8);
    for (std::size_t pixel = 0; pixel < 8; ++pixel) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(rendered[pixel * 4 + c], expected[c], 0.01) << what << " channel " << c;
        }
    }
}

constexpr RGBA red{1, 0, 0, 1};
constexpr RGBA green{0, 1, 0, 1};
constexpr RGBA blue{0, 0, 1, 1};
constexpr RGBA white{1, 1, 1, 1};

TEST(ProgramPictureBlend, DissolveAndFlashHalfWayMatchTheirFormula) {
    LUMETRA_REQUIRE_GPU();
    // The source is larger than the canvas: it is aspect-filled to it.
    const Image from = solid(red, 8, 8);
    const Image to = solid(blue);
    const RGBA dissolved = over(scaled(blue, 0.5f), red);
    expectPixels(ProgramPicture::applyTransition(from, to, 0.5, CameraTransition::dissolve),
                 dissolved, "dissolve");
    // A flash is the dissolve with white on top, at an opacity of 0.72 · sin(π · progress).
    // Half-way the sine is 1, hence 0.72.
    expectPixels(ProgramPicture::applyTransition(from, to, 0.5, CameraTransition::flash),
                 over(scaled(white, 0.72f), dissolved), "flash");
    // At 0.1 the sine is about 0.309, so white has an opacity of about 0.22. This second point
    // checks the curve and not just its peak.
    const float early = static_cast<float>(0.72 * std::sin(0.1 * std::numbers::pi));
    expectPixels(ProgramPicture::applyTransition(from, to, 0.1, CameraTransition::flash),
                 over(scaled(white, early), over(scaled(blue, 0.1f), red)), "flash at 0.1");
    // A cut ignores the progress and shows the new picture in full.
    expectPixels(ProgramPicture::applyTransition(from, to, 0.5, CameraTransition::cut), blue,
                 "cut");
}

class RoomReceiverPictureTest : public testing::ProgramReceiverFixture {};

TEST_F(RoomReceiverPictureTest, AThreeCameraMixGivesEachAThird) {
    LUMETRA_REQUIRE_GPU();
    for (const auto& identity : {"r", "g", "b"}) {
        receiver->registerPlaybackIdentity(identity, identity, false);
    }
    receiver->setCameraMix({"r", "g", "b"});
    receiver->receiveFrame(solid(red), "r");
    receiver->receiveFrame(solid(green), "g");
    // A square source in a 4 × 2 mix: it must still fill the canvas, or the outer columns would
    // lack their blue third.
    receiver->receiveFrame(solid(blue, 2, 2), "b");
    ASSERT_TRUE(receiver->latestImage());
    const float third = 1.0f / 3;
    expectPixels(*receiver->latestImage(), {third, third, third, 1}, "mix");
}

TEST_F(RoomReceiverPictureTest, TheProgramDissolvesHalfWayOnTheVirtualClock) {
    LUMETRA_REQUIRE_GPU();
    receiver->registerPlaybackIdentity("r", "r", false);
    receiver->registerPlaybackIdentity("b", "b", false);
    receiver->setCameraProgram({"r"}, "r");
    receiver->receiveFrame(solid(red), "r");
    receiver->receiveFrame(solid(blue), "b");
    receiver->setCameraProgram({"b"}, "b", CameraTransition::dissolve);
    // 0.21 s of 0.42 s, at the ticker's last refresh (12/60 s after the switch, so 0.476).
    queue->advance(0.21);
    ASSERT_TRUE(receiver->hasCameraTransition());
    // 0.21 s lies between refresh 12 at 0.2 s and refresh 13 at about 0.217 s, so the picture
    // shows the progress of refresh 12.
    const float progress = static_cast<float>((12.0 / 60) / 0.42);
    expectPixels(*receiver->latestImage(), over(scaled(blue, progress), red), "half-way");
    // 0.46 s after the switch, past the 0.42 s of a dissolve, no red may be left.
    queue->advance(0.25);
    expectPixels(*receiver->latestImage(), blue, "after");
}

}  // namespace
}  // namespace lumetra
