/*
 * Checks the table of show commands and the performer that carries them out by string id. The
 * fixture wires a performer to a style pipeline and to the doubles, and the tests compare the
 * resulting state or the exact list of calls. The doubles belong to the fixture, so what they
 * record adds up across performers within one test unless the test clears it.
 */
#include "UI/Show/ShowCommandPerformer.h"

#include "UI/Show/ShowCommandDoubles.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "UI/Show/ShowCommandTable.h"
#include "Styles/PipelineTestLooks.h"

#include <gtest/gtest.h>

#include <regex>

namespace lumetra {
namespace {

TEST(ShowCommandTable, HoldsTheTenFixedCommandsThenTheNineCuts) {
    const auto& all = ShowCommandTable::all();
    // Ends the test on a wrong size, because the indexing below reaches all[18].
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all[0], (ShowCommandSpec{"show.blackout", "Black Out", 'b', ShowCommandTable::cmd}));
    EXPECT_EQ(all[4], (ShowCommandSpec{"show.panic", "Reset Look (Panic)",
                                       ShowCommandTable::deleteKey, ShowCommandTable::shiftCmd}));
    EXPECT_EQ(all[9].title, "Settings…");
    for (int n = 1; n <= 9; ++n) {
        // Ten fixed commands come first, so cut n sits at index 9 + n: n = 1 is all[10] with key
        // '1', n = 9 is all[18] with key '9'.
        const auto& cut = all[static_cast<std::size_t>(9 + n)];
        EXPECT_EQ(cut, (ShowCommandSpec{"show.cut." + std::to_string(n),
                                        "Cut to Camera " + std::to_string(n),
                                        static_cast<char>('0' + n), ShowCommandTable::cmd}));
    }
    // Compares addresses, so spec() has to return a reference to the table's own entry and not to
    // an equal copy.
    EXPECT_EQ(&ShowCommandTable::spec("show.cut.9"), &all[18]);
}

class ShowCommandPerformerTest : public testing::PipelineFixture {
protected:
    LookCatalogue catalogue;
    // Built from catalogue, which must stay declared above it because members are initialised in
    // declaration order.
    std::unique_ptr<StylePipeline> pipeline = build(catalogue);
    testing::ShowReceiverDouble receiver;
    testing::ShowRecordingsDouble recordings;
    testing::ShowOutputDouble output;
    testing::ShowHubDouble hub;
    int outputWindows = 0;
    int settings = 0;

    // Each call returns a new performer that points at the fixture's members, so it must not
    // outlive the fixture.
    ShowCommandPerformer performer() {
        ShowCommandPerformer p;
        p.styles = pipeline.get();
        p.receiver = &receiver;
        p.recordings = &recordings;
        p.output = &output;
        p.hub = &hub;
        p.openOutputWindow = [this] { ++outputWindows; };
        p.openSettings = [this] { ++settings; };
        return p;
    }
};

TEST_F(ShowCommandPerformerTest, TogglesRestoreThePreviousStateWhenFiredTwice) {
    auto p = performer();
    p.perform("show.blackout");
    p.perform("show.freeze");
    p.perform("show.pause");
    p.perform("show.testPattern");
    EXPECT_TRUE(pipeline->isBlackout());
    EXPECT_TRUE(pipeline->isFrozen());
    EXPECT_EQ(receiver.currentMode, ShowReceiver::Mode::paused);
    EXPECT_TRUE(output.pattern);
    p.perform("show.blackout");
    p.perform("show.freeze");
    p.perform("show.pause");
    p.perform("show.testPattern");
    EXPECT_FALSE(pipeline->isBlackout());
    EXPECT_FALSE(pipeline->isFrozen());
    // One call per firing: the second show.pause resumes instead of pausing again, and the other
    // commands leave the receiver alone.
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_FALSE(output.pattern);
    p.perform("show.output");
    p.perform("show.settings");
    EXPECT_EQ(outputWindows, 1);
    EXPECT_EQ(settings, 1);
}

TEST_F(ShowCommandPerformerTest, RecordStopsEverythingWhileAnyTargetRecordsElseStartsTheOutput) {
    auto p = performer();
    // A recording camera is enough to make the first show.record stop everything. The second finds
    // nothing recording and starts the output, with no cameras.
    recordings.targets = {"camera:phone"};
    p.perform("show.record");
    p.perform("show.record");
    recordings.refuse = true;
    // Empties the list again so that the third firing takes the start path, where refuse applies,
    // and not the stop path.
    recordings.targets.clear();
    p.perform("show.record");  // a refused start is not reported here
    EXPECT_EQ(recordings.calls,
              (std::vector<std::string>{"stopAll", "start cameras=0 output=yes hints=0",
                                        "start cameras=0 output=yes hints=0"}));
}

TEST_F(ShowCommandPerformerTest, CameraStepsWrapAndCutsPickByNumber) {
    struct Case {
        std::vector<std::string> cameras;
        std::optional<std::string> active;
        std::string id;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> three = {"a", "b", "c"};
    // With no active camera, or one that has left the list ("gone"), next picks the first and
    // previous the last. From "c", next wraps to "a"; a single camera steps to itself. Cut numbers
    // count from 1, so show.cut.2 is "b". Zero, 4 of 3, a negative, an empty or non-numeric
    // suffix, trailing text and a number too large for any built-in integer must lead to no call.
    const std::vector<Case> cases = {
        {{}, std::nullopt, "show.camera.next", {}},
        {{}, std::nullopt, "show.camera.previous", {}},
        {three, "c", "show.camera.next", {"program a cut"}},
        {three, "a", "show.camera.previous", {"program c cut"}},
        {three, "b", "show.camera.next", {"program c cut"}},
        {three, std::nullopt, "show.camera.next", {"program a cut"}},
        {three, std::nullopt, "show.camera.previous", {"program c cut"}},
        {three, "gone", "show.camera.next", {"program a cut"}},
        {three, "gone", "show.camera.previous", {"program c cut"}},
        {{"a"}, "a", "show.camera.next", {"program a cut"}},
        {{"a"}, "a", "show.camera.previous", {"program a cut"}},
        {three, std::nullopt, "show.cut.2", {"program b cut"}},
        {three, std::nullopt, "show.cut.3", {"program c cut"}},
        {three, std::nullopt, "show.cut.0", {}},
        {three, std::nullopt, "show.cut.4", {}},
        {three, std::nullopt, "show.cut.-1", {}},
        {three, std::nullopt, "show.cut.", {}},
        {three, std::nullopt, "show.cut.x", {}},
        {three, std::nullopt, "show.cut.2x", {}},
        {three, std::nullopt, "show.cut.99999999999999999999", {}},
        {three, std::nullopt, "show.unknown", {}},
    };
    for (const auto& c : cases) {
        receiver.cameras = c.cameras;
        receiver.active = c.active;
        // The cases share one receiver, so calls left from the previous case would fail this one.
        receiver.calls.clear();
        performer().perform(c.id);
        EXPECT_EQ(receiver.calls, c.calls) << c.id << " active " << c.active.value_or("none");
    }
}

TEST_F(ShowCommandPerformerTest, ACameraThatCannotFeedFramesClearsTheProgramCamera) {
    receiver.cameras = {"a", "b"};
    receiver.active = "a";
    // Both commands below lead to "b": next from "a", then cut 2, which picks by number and so
    // does not depend on what the first clear did to the active camera.
    receiver.blocked = {"b"};
    performer().perform("show.camera.next");
    performer().perform("show.cut.2");
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"clear", "clear"}));
}

TEST_F(ShowCommandPerformerTest, PanicIsLoggedAckAndSavedOrLoggedByItsErrorCode) {
    performer().perform("show.panic");
    ASSERT_EQ(hub.handled.size(), 1u);
    // Refers into hub.handled, so it must not be used after the next panic, whose push_back may
    // move the elements. The later check reads handled[1] for that reason.
    const auto& sent = hub.handled[0];
    EXPECT_EQ(sent.sv, 1);
    EXPECT_FALSE(sent.ts.has_value());
    // The whole id must match, so extra text after the last twelve hex digits or lowercase digits
    // would fail.
    EXPECT_TRUE(std::regex_match(
        sent.id,
        std::regex("menu-panic-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << sent.id;
    EXPECT_EQ(hub.logged, (std::vector<std::string>{"panic " + sent.id + " ack"}));
    EXPECT_EQ(hub.saves, 1);

    // The code becomes the logged outcome, "error.rate_limited", and the message becomes the
    // detail in parentheses.
    hub.refusal = ControlError{std::nullopt, ControlErrorCode::rateLimited, "slow down", {}};
    hub.logged.clear();
    performer().perform("show.panic");
    EXPECT_EQ(hub.logged, (std::vector<std::string>{"panic " + hub.handled[1].id +
                                                    " error.rate_limited (slow down)"}));
    // The counter was not reset, so 1 is still the save of the first panic.
    EXPECT_EQ(hub.saves, 1) << "a refused panic saves nothing";
}

TEST_F(ShowCommandPerformerTest, MissingObjectsLeaveTheirCommandsUnavailableAndInert) {
    ShowCommandPerformer bare;
    // A new performer already has an action here, the notification tested below, so it must be
    // emptied for show.settings to become unavailable too.
    bare.openSettings = {};
    for (const auto& spec : ShowCommandTable::all()) {
        EXPECT_FALSE(bare.isAvailable(spec.id)) << spec.id;
        bare.perform(spec.id);  // nothing to act on: no crash
    }
    auto p = performer();
    for (const auto& spec : ShowCommandTable::all()) {
        EXPECT_TRUE(p.isAvailable(spec.id)) << spec.id;
    }
}

TEST(ShowCommandPerformerDefaults, SettingsPostsTheOpenSettingsNotification) {
    int received = 0;
    auto observation =
        NotificationCenter::shared().observe("LumetraOpenSettings", [&] { ++received; });
    // Leaves openSettings as constructed, so the default action runs. The count is read straight
    // afterwards, which requires the notification to be delivered before perform returns.
    ShowCommandPerformer{}.perform("show.settings");
    EXPECT_EQ(received, 1);
}

}  // namespace
}  // namespace lumetra
