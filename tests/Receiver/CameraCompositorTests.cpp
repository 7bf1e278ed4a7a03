#include "Receiver/CameraCompositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lumetra {
namespace {

// The crop gives the constant colour a finite extent with its origin at 0, 0.
Image sized(double width, double height) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, height});
}

// The cameras as a test sets them: fresh unless listed stale, held when asked.
class ScriptedCameras final : public CameraCompositor::Cameras {
public:
    std::vector<std::string> ordered;
    std::set<std::string> stale;
    bool held = false;
    int shownChanges = 0;

    void orderedCameraIDs(std::vector<std::string>& into) const override { into = ordered; }
    // Answers from the ordered list alone; the tests here leave that list empty, so it is false
    // for each identity.
    bool canReceiveFrames(std::string_view identity) const override {
        return std::find(ordered.begin(), ordered.end(), identity) != ordered.end();
    }
    const PairedDevicesStore::Slot* pairedSlot(const std::string&) const override {
        return nullptr;
    }
    // The time is ignored: staleness comes from the set alone, and no clock has to be moved to age
    // a camera.
    bool isCameraFresh(const std::string& identity, double) const override {
        return !stale.contains(identity);
    }
    bool isProgramHeld() const override { return held; }
    std::chrono::system_clock::time_point wallNow() const override { return {}; }
    void shownCamerasChanged() override { ++shownChanges; }
};

class CameraCompositorTest : public ::testing::Test {
protected:
    LatestCameraFrames frames;
    ScriptedCameras cameras;
    // Declared after the frames and cameras it is built from, so both exist before it and are
    // destroyed after it.
    CameraCompositor compositor{frames, cameras, [] { return 0.0; }};

    // Mixes, then reads back which cameras went in from the cached key, since the picture itself
    // does not tell. Without a cached key the list is empty.
    std::vector<std::string> mixed(const std::vector<std::string>& program) {
        compositor.mix(program, 0);
        const auto* key = compositor.cachedMixKey();
        return key ? key->identities : std::vector<std::string>{};
    }
};

TEST_F(CameraCompositorTest, TheMixLeavesStaleCamerasOutUnlessHeldOrTooFewAreFresh) {
    for (const auto* identity : {"a", "b", "c"}) {
        frames.store(identity, sized(4, 4));
    }
    using Ids = std::vector<std::string>;
    // No key exists before the first mix, so the lists below come from real mixes.
    EXPECT_EQ(compositor.cachedMixKey(), nullptr);
    EXPECT_EQ(mixed({"a", "b", "c"}), (Ids{"a", "b", "c"}));
    // Two of three stay fresh, which is enough for a mix without b.
    cameras.stale = {"b"};
    EXPECT_EQ(mixed({"a", "b", "c"}), (Ids{"a", "c"}));
    cameras.held = true;
    EXPECT_EQ(mixed({"a", "b", "c"}), (Ids{"a", "b", "c"})) << "a hold keeps them all";
    cameras.held = false;
    cameras.stale = {"a", "b", "c"};
    EXPECT_EQ(mixed({"a", "b", "c"}), (Ids{"a", "b", "c"})) << "none fresh: all of them";
    EXPECT_EQ(mixed({"b"}), Ids{"b"}) << "a single camera is shown stale or not";
    // No frame was stored under this identity, so there is no picture to return.
    EXPECT_EQ(compositor.mix({"missing"}, 0), std::nullopt);
}

TEST_F(CameraCompositorTest, TheMixIsReusedUntilAShownCameraHasANewFrame) {
    frames.store("a", sized(4, 4));
    frames.store("b", sized(4, 4));
    const auto first = compositor.mix({"a", "b"}, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(compositor.mix({"a", "b"}, 0)->node(), first->node()) << "same versions";
    frames.store("b", sized(4, 4));
    EXPECT_NE(compositor.mix({"a", "b"}, 0)->node(), first->node()) << "b's new frame";
    // Taken after b's new frame, so it is the picture now cached. Comparing with first would pass
    // even if nothing were forgotten.
    const auto again = compositor.mix({"a", "b"}, 0);
    compositor.forgetPictures();
    EXPECT_NE(compositor.mix({"a", "b"}, 0)->node(), again->node()) << "forgotten";
    EXPECT_EQ(compositor.mix({"a"}, 0)->node(), frames.image("a")->node())
        << "one camera is its own newest image";
}

TEST_F(CameraCompositorTest, AnEmptyCompositionEndsTheCompositionProgram) {
    compositor.setActive(true);
    compositor.setShownIdentities({"a"});
    // While the composition is active its shown list decides, not the program passed in: a is on
    // although the program names only b.
    EXPECT_TRUE(compositor.onProgram("a", {"b"}));
    EXPECT_FALSE(compositor.onProgram("b", {"b"})) << "the composition's cameras are shown";
    const std::optional<Image> programPicture = sized(8, 8);
    // With no slots to draw, the program picture comes back as the same node, the composition goes
    // inactive and its shown list is cleared.
    const auto picture = compositor.render(CameraComposition{}, {}, nullptr, programPicture);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->node(), programPicture->node());
    EXPECT_FALSE(compositor.isActive());
    EXPECT_TRUE(compositor.shownIdentities().empty());
    // The count runs from the fixture's construction, so the setters above fall under it too.
    EXPECT_EQ(cameras.shownChanges, 1);
    EXPECT_TRUE(compositor.onProgram("b", {"b"})) << "the program set again";
}

TEST(CameraCompositorPlacement, SlotRectanglesAndFitsFollowTheirFormulas) {
    // Slots are fractions measured from the top: y = (1 - 0 - 0.5) * 1080 = 540, and the width is
    // 0.5 * 1920 = 960.
    EXPECT_EQ(CameraCompositor::slotRect({0, 0, 0.5, 0.5}, {0, 0, 1920, 1080}),
              (Rect{0, 540, 960, 540}))
        << "the top-left quarter in the bottom-left origin";
    const Image frame = Image::constantColor(Color::white()).cropped({0, 0, 1280, 720});
    const Rect target{100, 50, 500, 500};
    // Both modes must end exactly on the target, so the extent does not tell fill from stretch.
    EXPECT_EQ(CameraCompositor::place(frame, target, CompositionFitMode::fill).extent(), target);
    EXPECT_EQ(CameraCompositor::place(frame, target, CompositionFitMode::stretch).extent(), target);
    // Fit takes the smaller scale: 500 / 1280 = 0.390625 against 500 / 720, about 0.694. The
    // result is 500 by 281.25, centred at y = 50 + 250 = 300.
    const Rect fitted = CameraCompositor::place(frame, target, CompositionFitMode::fit).extent();
    EXPECT_NEAR(fitted.width, 1280 * 0.390625, 1e-9);
    EXPECT_NEAR(fitted.height, 720 * 0.390625, 1e-9);
    EXPECT_NEAR(fitted.y + fitted.height / 2, 300, 1e-9) << "centre on centre";
    // Unscaled placements of an infinite image or into an empty target stay as they are.
    EXPECT_EQ(CameraCompositor::place(frame, {0, 0, 0, 10}, CompositionFitMode::fill).node(),
              frame.node());
}

TEST(CameraCompositorCacheKeys, EverySlotFieldTakesPartAndTwoAbsentMaskRevisionsMatch) {
    using Slot = CameraCompositor::SlotCacheKey;
    using Key = CameraCompositor::RenderCacheKey;
    const UUID id = UUID::random();
    const Key plain{id, {}, Rect{0, 0, 16, 9}, {Slot{id, "camera-1", 3, std::nullopt}}};
    EXPECT_EQ(plain, (Key{id, {}, Rect{0, 0, 16, 9}, {Slot{id, "camera-1", 3, std::nullopt}}}));
    // Steps from an absent revision to 1 and then to 2, so absent against present and two present
    // values are both told apart.
    auto masked = plain;
    masked.slots[0].maskRevision = 1;
    auto other = masked;
    other.slots[0].maskRevision = 2;
    EXPECT_NE(masked, plain);
    EXPECT_NE(masked, other);
    auto wider = plain;
    wider.extent.width = 17;
    EXPECT_NE(wider, plain);
}

}  // namespace
}  // namespace lumetra
