/*
 * Follows FaceZoomEffect from a detection to the crop window, on clocks the tests move by hand.
 * Fixture::apply runs one frame, which may start a detection, and Fixture::detect drains the
 * queues until its result has arrived; the tests then read the target box and the current box,
 * both in fractions of the frame. The gate's clock decides when a detection may start, and the
 * other clock times how long a lost face is held. Most tests feed boxes through a fake detector,
 * and one runs the real cascade on a photo.
 */
#include "Effects/FaceZoomEffect.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Media/StillImageDecoder.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace lumetra {
namespace {

using testing::setParameter;

// Returns whatever boxes were set last and records how it was called. The lock covers the boxes
// and both counters, because detect may run on the vision queue while a test changes or reads
// them.
class FakeDetector final : public FaceDetector {
public:
    std::expected<std::vector<FaceBox>, std::string> detect(const VisionPixels& grey) override {
        std::lock_guard guard(lock);
        ++calls;
        channels = grey.channels;
        return faces;
    }
    void set(std::vector<FaceBox> boxes) {
        std::lock_guard guard(lock);
        faces = std::move(boxes);
    }
    std::mutex lock;
    std::vector<FaceBox> faces;
    int calls = 0;
    int channels = 0;
};

struct Fixture {
    // Declared first and so destroyed after the effect that was built while it was in place.
    testing::ManualSharedQueue shared;
    double gateNow = 100;
    double now = 1000;
    std::shared_ptr<FakeDetector> detector = std::make_shared<FakeDetector>();
    std::shared_ptr<FaceZoomEffect> effect;
    Rect extent{0, 0, 192, 108};

    // With the real cascade, or the fake detector.
    explicit Fixture(bool cascade = false) {
        // Both clocks are read through this, so a fixture must not be copied or moved. The gate's
        // interval is 1/30 s, so adding 1 to gateNow is ample to let the next frame detect.
        effect = std::make_shared<FaceZoomEffect>(
            std::make_unique<VisionCadenceGate>(1.0 / 30.0, [this] { return gateNow; }),
            cascade ? nullptr : detector, [this] { return now; });
    }
    // Pending vision work may still read the clocks and the detector, so it has to finish and its
    // result has to be delivered before the members go.
    ~Fixture() {
        effect->waitForVisionQueue();
        shared.main->runUntilIdle();
    }
    Image frame() const { return Image::constantColor(Color{0.5f, 0.5f, 0.5f, 1}).cropped(extent); }
    // One frame of dt seconds; the clocks move on by it.
    Image apply(double dt, std::optional<Image> picture = std::nullopt) {
        EffectFrame f{picture.value_or(frame()), std::nullopt};
        StyleContext ctx;
        ctx.dt = dt;
        effect->apply(f, ctx);
        // The clocks move after the effect has run, so a frame sees the time at its start, and a
        // result that detect brings in sees the time after it.
        gateNow += dt;
        now += dt;
        return f.image;
    }
    // Lets a detection started by the last frame finish.
    void detect() {
        // Returns at once when no detection is running. A result may need more than one round
        // through the queues; the limit of four keeps a stuck detection from hanging the test.
        for (int i = 0; i < 4 && effect->isProcessing(); ++i) {
            shared.deliver();
            effect->waitForVisionQueue();
            shared.main->runUntilIdle();
        }
    }
};

void expectRect(const Rect& got, const Rect& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, expected.x, tolerance) << what;
    EXPECT_NEAR(got.y, expected.y, tolerance) << what;
    EXPECT_NEAR(got.width, expected.width, tolerance) << what;
    EXPECT_NEAR(got.height, expected.height, tolerance) << what;
}

TEST(FaceZoomEffectTest, TheCropGlidesTowardTheFaceAtItsLerpRateAndHoldsOnTheInjectedClock) {
    LUMETRA_REQUIRE_GPU();
    // The window a face converges to.
    Fixture settled;
    // The faster rate lets the crop settle: after 500 frames 0.95^500, about 7e-12, of the way is
    // left. At 0.012 it would still be about 0.24 %, far outside the tolerance below.
    setParameter(*settled.effect, "lerpPerFrame", 0.05);
    settled.detector->set({{0.4, 0.45, 0.1, 0.1}});
    settled.apply(1.0 / 60);
    settled.detect();
    for (int i = 0; i < 500; ++i) {
        settled.apply(1.0 / 60);
        settled.detect();
    }
    const Rect window = *settled.effect->currentBox();
    // 1 / 1.65 is about 0.606 of the frame's width.
    EXPECT_NEAR(window.width, 1 / 1.65, 1e-6) << "a small face is magnified by Zoom at most";
    EXPECT_NEAR(window.width, window.height, 1e-9) << "the frame's aspect ratio, in fractions";

    Fixture f;
    f.apply(1.0 / 60);
    expectRect(*f.effect->currentBox(), {0, 0, 1, 1}, 1e-12, "before any detection: the frame");
    f.detector->set({{0.4, 0.45, 0.1, 0.1}});
    f.gateNow += 1;
    f.apply(1.0 / 60);
    f.detect();
    ASSERT_TRUE(f.effect->targetBox());
    // Each frame covers 1 − (1 − 0.012)^(60 dt) of the way.
    for (double dt : {1.0 / 60, 1.0 / 30, 0.5}) {
        const Rect before = *f.effect->currentBox();
        f.apply(dt);
        f.detect();
        // A 1/60 s frame covers 1.2 % of the remaining way. The 0.5 s frame counts as 0.25 s,
        // which gives 1 - 0.988^15, about 16.6 %.
        const double share = 1 - std::pow(1 - 0.012, 60 * std::min(dt, 0.25));
        const Rect after = *f.effect->currentBox();
        EXPECT_NEAR(after.width - before.width, (window.width - before.width) * share, 1e-9) << dt;
        EXPECT_NEAR(after.x - before.x, (window.x - before.x) * share, 1e-9) << dt;
    }

    // No face any more: the target holds for 1.5 s of the injected clock, then eases out.
    const double lastDetection = f.now;
    // An empty result must not clear the target at once. While the hold lasts the width goes on
    // shrinking toward the face; a growing width means that the crop is on its way back to the
    // whole frame.
    f.detector->set({});
    f.now = lastDetection + 1.45;
    Rect before = *f.effect->currentBox();
    f.apply(1.0 / 60);
    f.detect();
    EXPECT_LT(f.effect->currentBox()->width, before.width) << "still zooming in at 1.45 s";
    f.now = lastDetection + 1.55;
    before = *f.effect->currentBox();
    f.apply(1.0 / 60);
    f.detect();
    EXPECT_GT(f.effect->currentBox()->width, before.width) << "easing out after the hold";
}

TEST(FaceZoomEffectTest, TheDeadbandRenewsTheHoldWithoutMovingAndTheLargerFaceIsFollowed) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    f.detector->set({{0.4, 0.4, 0.1, 0.1}});
    f.apply(1.0 / 60);
    f.detect();
    const Rect target = *f.effect->targetBox();
    // Moved by 0.5 % of the frame: within the deadband of 1.2 % of its diagonal.
    f.detector->set({{0.405, 0.4, 0.1, 0.1}});
    // 1.4 s is just inside the hold of 1.5 s, so the face is seen again in time. The shift is 0.96
    // pixels of 192, against a deadband of about 2.6 pixels for a diagonal of 220.
    f.now += 1.4;
    f.gateNow += 1;
    f.apply(1.0 / 60);
    f.detect();
    EXPECT_EQ(*f.effect->targetBox(), target) << "the target does not move";
    f.now += 1.0;  // 2.4 s after the first detection, 1 s after the second
    const Rect before = *f.effect->currentBox();
    f.detector->set({});
    f.apply(1.0 / 60);
    // Counted from the first detection the hold would be over and the width would grow.
    EXPECT_LT(f.effect->currentBox()->width, before.width) << "the hold was renewed";

    // A larger move goes a "Detect Smooth" share of the way.
    f.gateNow += 1;
    f.detector->set({{0.6, 0.4, 0.1, 0.1}});
    f.apply(1.0 / 60);
    f.detect();
    // The face moved by 0.2 and the target follows by 0.16 of that, to 0.432.
    EXPECT_NEAR(f.effect->targetBox()->x, 0.4 + 0.16 * 0.2, 1e-9);

    for (auto [faces, expectedX] :
         {std::pair{std::vector<FaceBox>{{0.1, 0.1, 0.05, 0.05}, {0.7, 0.2, 0.2, 0.2}}, 0.7},
          std::pair{std::vector<FaceBox>{{0.2, 0.1, 0.1, 0.1}, {0.7, 0.2, 0.1, 0.1}}, 0.2}}) {
        // A new fixture has no earlier target to smooth from, so the first detection sets the
        // target to the chosen face itself.
        Fixture two;
        two.detector->set(faces);
        two.apply(1.0 / 60);
        two.detect();
        ASSERT_TRUE(two.effect->targetBox());
        EXPECT_NEAR(two.effect->targetBox()->x, expectedX, 1e-9) << "larger, or first when equal";
    }
}

TEST(FaceZoomEffectTest, ClampCropKeepsEdgeFacesInsideAndNeverZoomsPastZoom) {
    const Rect e{0, 0, 1920, 1080};
    struct Case {
        Rect face;
        Rect expected;
    };
    const double w = 1920 / 1.65, h = 1080 / 1.65;
    // The first face is centred in a window of w × h, and the next two are pushed back inside at
    // opposite corners. A face 1600 wide exceeds w, so the window grows to 1600 × 900; centred on
    // y = 250 it would start at -200, so it moves to 0. A face larger than the frame gives the
    // whole frame.
    for (Case c : {
             Case{{900, 500, 100, 60}, {950 - w / 2, 530 - h / 2, w, h}},
             Case{{0, 0, 100, 60}, {0, 0, w, h}},
             Case{{1850, 1020, 70, 60}, {1920 - w, 1080 - h, w, h}},
             Case{{200, 100, 1600, 300}, {200, 0, 1600, 900}},
             Case{{-500, -500, 4000, 4000}, {0, 0, 1920, 1080}},
         }) {
        const Rect got = FaceZoomEffect::clampCrop(c.face, e, 1.65);
        EXPECT_GE(got.x, e.x - 1e-9);
        EXPECT_GE(got.y, e.y - 1e-9);
        EXPECT_LE(got.x + got.width, e.width + 1e-9);
        EXPECT_LE(got.y + got.height, e.height + 1e-9);
        EXPECT_NEAR(got.width / got.height, 1920.0 / 1080, 1e-9);
        EXPECT_GE(got.width, w - 1e-9);
        expectRect(got, c.expected, 1e-6, "face at " + std::to_string(c.face.x));
    }
}

TEST(FaceZoomEffectTest, TheWindowIsTheSameInFractionsAt1920And3840) {
    LUMETRA_REQUIRE_GPU();
    std::optional<Rect> boxes[2];
    for (int i = 0; i < 2; ++i) {
        Fixture f;
        f.extent = i == 0 ? Rect{0, 0, 1920, 1080} : Rect{0, 0, 3840, 2160};
        f.detector->set({{0.3, 0.5, 0.08, 0.12}});
        f.apply(1.0 / 60);
        f.detect();
        // Thirty frames are 0.5 s, so the box is compared in the middle of its glide, where a step
        // that depended on pixels would show.
        for (int k = 0; k < 30; ++k)
            f.apply(1.0 / 60);
        boxes[i] = f.effect->currentBox();
    }
    expectRect(*boxes[0], *boxes[1], 1e-12, "1920 and 3840");
}

TEST(FaceZoomEffectTest, TheRealCascadeFindsTheAstronautsFaceOnTheGreyFrameOfAtMost512Pixels) {
    LUMETRA_REQUIRE_GPU();
    auto photo = StillImageDecoder::decode(LUMETRA_TEST_PHOTO, 4096);
    ASSERT_TRUE(photo) << "no test photo at " << LUMETRA_TEST_PHOTO << ": run scripts/bootstrap.sh";
    // The portrait as a camera frame of 1024 × 1024.
    std::shared_ptr<Texture> texture =
        Texture::make(photo->width, photo->height, TextureFormat::rgba8);
    texture->uploadRGBA8(photo->pixels);
    // Doubles the 512 pixel portrait, so the effect has to reduce the frame again before
    // detection.
    const Image picture =
        Image::fromTopDownTexture(texture).transformed(AffineTransform::scale(2, 2));
    Fixture real(true);
    real.extent = {0, 0, 1024, 1024};
    std::vector<Size> inputs;
    std::mutex inputsLock;
    // The hook may be called from the vision queue, so the list is written and read under a lock.
    real.effect->onVisionInput = [&](Size s) {
        std::lock_guard guard(inputsLock);
        inputs.push_back(s);
    };
    real.apply(1.0 / 60, picture);
    real.detect();
    ASSERT_TRUE(real.effect->targetBox()) << "a face was found";
    const Rect face = *real.effect->targetBox();
    // Her nose at (225, 110) from the top left of the 512 px portrait.
    const double noseX = 225.0 / 512, noseY = 1 - 110.0 / 512;
    // The boxes count y upward from the bottom, so row 110 from the top is 1 - 110 / 512, about
    // 0.785.
    EXPECT_GT(noseX, face.x);
    EXPECT_LT(noseX, face.x + face.width);
    EXPECT_GT(noseY, face.y);
    EXPECT_LT(noseY, face.y + face.height);
    {
        std::lock_guard guard(inputsLock);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0], (Size{512, 512}));
    }
    // A face-free test card: no target.
    Fixture card(true);
    card.extent = {0, 0, 1280, 720};
    const Image bars = Image::smoothLinearGradient({0, 0}, {1280, 0}, Color{0.9f, 0.1f, 0.1f, 1},
                                                   Color{0.1f, 0.2f, 0.9f, 1})
                           .cropped(card.extent);
    card.apply(1.0 / 60, bars);
    card.detect();
    // detect has waited for the result, so a missing target means that no face was found and not
    // that the answer is still to come.
    EXPECT_FALSE(card.effect->targetBox());
}

TEST(FaceZoomEffectTest, AnOverrideGetsTheUnzoomedFrameAndTheDetectorSeesGrey) {
    LUMETRA_REQUIRE_GPU();
    Fixture f;
    std::vector<const ImageNode*> seen;
    // Nodes are compared by address, which is reliable because input keeps its node alive until
    // after the check.
    f.effect->visionOverride = [&](const Image& image) { seen.push_back(image.node().get()); };
    const Image input = f.frame();
    f.apply(1.0 / 60, input);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], input.node().get());
    // While an override is set it takes the place of the detector, which is why the count of calls
    // below is 1 after two frames.
    EXPECT_FALSE(f.effect->isProcessing());
    f.effect->visionOverride = nullptr;
    f.gateNow += 1;
    f.apply(1.0 / 60);
    f.detect();
    // Declared after the fixture, so the lock is released before the fixture's destructor waits
    // for the vision queue.
    std::lock_guard guard(f.detector->lock);
    EXPECT_EQ(f.detector->calls, 1);
    EXPECT_EQ(f.detector->channels, 1);
}

}  // namespace
}  // namespace lumetra
