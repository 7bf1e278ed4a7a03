/*
 * Checks how the registry turns addresses into looks and parameters, and how it builds its
 * snapshots of state, tunables, templates and cameras. The hub fixture supplies the pipeline,
 * looks, template store and receiver, and SetUp builds the hub whose registry is tested. The tests
 * change those fixture objects and then ask the registry again, which shows that its answers
 * follow the objects' current state.
 */
#include "Control/ControlHubTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

class RegistryTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }
    // Goes through the hub on each call, because a test may replace the hub and a stored reference
    // would then dangle.
    ControlRegistry& registry() { return hub->registry(); }
};

TEST_F(RegistryTest, AddressesFindTheirLookAndParameter) {
    // Dereferences the parse result unchecked, so it may be given well-formed addresses only.
    auto address = [](std::string_view text) { return *ControlAddress::parse(text); };
    EXPECT_EQ(registry().tunable(address("style.edges.enabled")), edges.get());
    EXPECT_EQ(registry().tunable(address("visual.viz-b.gain")), vizB.get());
    EXPECT_EQ(registry().tunable(address("effect.viz-b.enabled")), nullptr) << "kind matters";
    EXPECT_EQ(registry().tunable(address("pipeline.bpm")), nullptr);

    auto gain = registry().parameter(address("visual.viz-b.gain"));
    ASSERT_TRUE(gain);
    // The value is read back from the visual itself, which shows that the parameter is bound to
    // the live object and not to a copy.
    gain->set(0.25);
    EXPECT_EQ(vizB->gain, 0.25);
    // Every effect has its stage parameters; a style has none.
    auto amount = registry().parameter(address("effect.grade.amount"));
    ASSERT_TRUE(amount);
    amount->set(0.5);
    EXPECT_EQ(pipeline->effectAmount("grade"), 0.5);
    EXPECT_FALSE(registry().parameter(address("style.edges.amount")));
    EXPECT_FALSE(registry().parameter(address("style.nope.gain")));
    // "enabled" finds a look through tunable(), as above, but it is not a parameter of that look.
    EXPECT_FALSE(registry().parameter(address("style.edges.enabled")));
}

TEST_F(RegistryTest, TheFirstLookOfAnIdentifierWins) {
    auto first = makeStyle("twin");
    auto second = makeStyle("twin");
    looks.style(first).style(second);
    // The old hub is released before the pipeline is replaced, and the new one is made only once
    // the new pipeline exists.
    hub.reset();
    pipeline = build(looks.catalogue);
    makeHub();
    EXPECT_EQ(registry().tunable(*ControlAddress::parse("style.twin.enabled")), first.get());
}

TEST_F(RegistryTest, TheStateSnapshotFillsEveryField) {
    // The styles go in as strobe, edges and are expected back as edges, strobe. The effects go in
    // as stutter, grade and get that same stage order, yet are expected as grade, stutter. A
    // snapshot that echoed the activation or stage order would fail.
    pipeline->replaceLiveStack({"strobe", "edges"}, {"stutter", "grade"}, {"viz-b"});
    pipeline->setEffectOrder({"stutter", "grade"});
    pipeline->setBlackout(true);
    pipeline->renderScaleController().setMode(RenderScaleController::Mode::threeQuarters);
    auto state = registry().snapshotState();
    EXPECT_THAT(state.styles, ElementsAre("edges", "strobe"));
    EXPECT_THAT(state.effects, ElementsAre("grade", "stutter")) << "library order";
    EXPECT_THAT(state.visuals, ElementsAre("viz-b"));
    EXPECT_FALSE(state.activeCamera);
    EXPECT_EQ(state.blackout, true);
    EXPECT_EQ(state.freeze, false);
    EXPECT_EQ(state.syphon, false);
    EXPECT_EQ(state.stream, false);
    EXPECT_EQ(state.renderScale, "75");
    EXPECT_EQ(state.flashGuard, "overridden") << "the fixture's guard is off";
    const auto dictionary = stateDictionary(state);
    EXPECT_EQ(dictionary.size(), 12u);
    // With no active camera the key is still present and holds null, so a reader can tell "no
    // camera" from a field that was left out.
    EXPECT_EQ(dictionary.at("activeCamera"), ControlJSON(nullptr));

    for (const auto& [mode, name] : {std::pair{RenderScaleController::Mode::automatic, "auto"},
                                     {RenderScaleController::Mode::full, "100"},
                                     {RenderScaleController::Mode::half, "50"}}) {
        pipeline->renderScaleController().setMode(mode);
        EXPECT_EQ(registry().snapshotState().renderScale, name);
    }
}

TEST_F(RegistryTest, TheCatalogueListsLooksTemplatesAndCameras) {
    pipeline->setEnabledEffectIDs({"grade"});
    const auto tunables = registry().snapshotTunables();
    // The indexed checks below depend on the order of the list: a style at 0, the effect "grade"
    // at 3 and a visual in the last place, 7.
    ASSERT_EQ(tunables.size(), 8u);
    EXPECT_EQ(tunables[0].kind, "style");
    EXPECT_EQ(tunables[3].kind, "effect");
    EXPECT_EQ(tunables[3].id, "grade");
    EXPECT_TRUE(tunables[3].enabled);
    EXPECT_EQ(tunables[3].cost, "medium");
    EXPECT_EQ(tunables[7].kind, "visual");
    // An effect's own parameters, then the stage parameters it does not list itself.
    EXPECT_THAT(
        tunables[3].parameters,
        ElementsAre(
            Field(&ControlEvent::DiscoverReply::TunableSnapshot::Parameter::id, "gain"),
            Field(&ControlEvent::DiscoverReply::TunableSnapshot::Parameter::id, "amount"),
            Field(&ControlEvent::DiscoverReply::TunableSnapshot::Parameter::id, "momentary"),
            Field(&ControlEvent::DiscoverReply::TunableSnapshot::Parameter::id, "order")));
    // Index 2 is "momentary" and index 1 is "amount", following the order checked just above.
    EXPECT_TRUE(tunables[3].parameters[2].sessionOnly);
    EXPECT_FALSE(tunables[3].parameters[1].sessionOnly);
    EXPECT_EQ(tunables[3].parameters[0].max, 2);
    // The style has a single parameter, since stage parameters are added to effects and not to
    // styles.
    EXPECT_EQ(tunables[0].parameters.size(), 1u);

    // The identifier is parsed from lower case and expected in upper case, so the snapshot uses
    // the UUID's own text form and not the input's.
    templateStore.saved = {{*UUID::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff"), "Warm", {}}};
    EXPECT_THAT(registry().snapshotTemplates(),
                ElementsAre(ControlEvent::DiscoverReply::TemplateSnapshot{
                    "6F9619FF-8B86-D011-B42D-00C04FC964FF", "Warm"}));

    // Empties the receiver's camera lists so that the exact comparison below sees only the cameras
    // added here.
    receiver.cameras.clear();
    receiver.connected.clear();
    receiver.addCamera({.identity = "camera-1", .health = ReceiverControlling::CameraHealth::weak});
    receiver.addCamera({.identity = "camera-2", .connected = false});
    receiver.addCamera({.identity = "clip:take", .playbackName = "Take 1"});
    // A camera that is not receiving is left out of the snapshot, while the disconnected
    // "camera-2" stays in it, marked as not connected.
    receiver.addCamera({.identity = "camera-3", .receiving = false});
    receiver.paused = {"camera-2"};
    pairedNames["camera-1"] = "Stage left";
    pairedNames["clip:take"] = "not this one";
    using Camera = ControlEvent::DiscoverReply::CameraSnapshot;
    // Covers the three sources of a name: "camera-1" shows its paired name, "camera-2" has none
    // and falls back to its identity, and the clip shows its playback name even though a paired
    // name exists. Health that was not set is reported as "unknown".
    EXPECT_THAT(registry().snapshotCameras(),
                ElementsAre(Camera{"camera-1", "Stage left", true, false, "weak"},
                            Camera{"camera-2", "camera-2", false, true, "unknown"},
                            Camera{"clip:take", "Take 1", true, false, "unknown"}));
}

}  // namespace
}  // namespace lumetra
