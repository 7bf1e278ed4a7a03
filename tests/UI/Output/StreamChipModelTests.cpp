/*
 * Checks the wording that the chip and the settings sheet derive from one stream state, its
 * statistics and an optional host. StreamChipModel gives label, tint, visibility and tooltip,
 * while StreamStatusLine gives the shorter line from the same state and statistics. Both are
 * computed from their arguments alone, so a table of states is enough.
 */
#include "UI/Output/StreamChipModel.h"
#include "UI/Output/StreamStatusLine.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using State = StreamPublisherState;
using Tint = StreamChipModel::Tint;

// All rows share one set of statistics: 3723 s is 1 h, 2 min and 3 s, shown as 01:02:03, and 4500
// kbps is shown as 4.5 Mbps. Only the live rows show them.
TEST(StreamChipModelTests, EachStateHasItsLabelTintTooltipAndStatusLine) {
    StreamStats stats;
    stats.uptimeSeconds = 3723;
    stats.bitrateKbps = 4500;
    stats.audioSource = StreamAudioSource::program;
    struct Case {
        State state;
        // Named in the connecting, live and reconnecting tooltips; without it the "to" part drops
        // out. Off and failed rows pass a host that must not appear.
        std::optional<std::string> host;
        const char* text;
        Tint tint;
        bool hidden;
        const char* tooltip;
        const char* line;
    };
    // The failed rows fix how a reason is translated: the known code is found anywhere in the
    // text, but only in its exact case. The lower-case spelling and the empty reason are shown as
    // they came.
    const Case cases[] = {
        {State::off(), "h", "STREAM", Tint::grey, true, "", "Off"},
        {State::connecting(), "127.0.0.1", "LIVE", Tint::amber, false, "Connecting to 127.0.0.1…",
         "Connecting…"},
        {State::connecting(), std::nullopt, "LIVE", Tint::amber, false, "Connecting…",
         "Connecting…"},
        {State::live(State::Date{}), std::nullopt, "LIVE", Tint::red, false,
         "Streaming live · 01:02:03 · 4.5 Mbps · audio: program", "Live · 01:02:03 · 4.5 Mbps"},
        {State::live(State::Date{}), "127.0.0.1", "LIVE", Tint::red, false,
         "Streaming live to 127.0.0.1 · 01:02:03 · 4.5 Mbps · audio: program",
         "Live · 01:02:03 · 4.5 Mbps"},
        {State::reconnecting(3), "127.0.0.1", "LIVE", Tint::amber, false,
         "Connection lost, reconnecting to 127.0.0.1 (attempt 3)…", "Reconnecting (3)…"},
        {State::failed("NetStream.Publish.BadName"), "h", "STREAM", Tint::grey, false,
         "Stream failed: wrong stream key. Open Settings → STREAM to try again.",
         "Failed: wrong stream key"},
        {State::failed("error NetStream.Publish.BadName: taken"), "h", "STREAM", Tint::grey, false,
         "Stream failed: wrong stream key. Open Settings → STREAM to try again.",
         "Failed: wrong stream key"},
        {State::failed("netstream.publish.badname"), "h", "STREAM", Tint::grey, false,
         "Stream failed: netstream.publish.badname. Open Settings → STREAM to try again.",
         "Failed: netstream.publish.badname"},
        {State::failed(""), "h", "STREAM", Tint::grey, false,
         "Stream failed: . Open Settings → STREAM to try again.", "Failed: "},
    };
    for (const auto& c : cases) {
        const StreamChipModel model(c.state, stats, c.host);
        EXPECT_EQ(model.text, c.text) << c.state.description();
        EXPECT_EQ(model.tint, c.tint) << c.state.description();
        EXPECT_EQ(model.isHidden, c.hidden) << c.state.description();
        EXPECT_EQ(model.tooltip, c.tooltip) << c.state.description();
        EXPECT_EQ(StreamStatusLine::text(c.state, stats), c.line) << c.state.description();
        // Equal inputs have to give equal models, so a view can compare them to tell whether
        // anything changed.
        EXPECT_EQ(model, StreamChipModel(c.state, stats, c.host));
    }
}

// Negative counters are shown as zero. Hours run on past 24: 360000 / 3600 gives 100:00:00, with a
// third digit. 1234 kbps is cut to one decimal, 1.2 Mbps.
TEST(StreamChipModelTests, NegativeCountersReadZeroAndHoursAreNotWrapped) {
    StreamStats stats;
    stats.uptimeSeconds = -4;
    stats.bitrateKbps = -100;
    const State live = State::live(State::Date{});
    EXPECT_EQ(StreamStatusLine::text(live, stats), "Live · 00:00:00 · 0.0 Mbps");
    stats.uptimeSeconds = 360000;
    stats.bitrateKbps = 1234;
    EXPECT_EQ(StreamStatusLine::text(live, stats), "Live · 100:00:00 · 1.2 Mbps");
    const StreamChipModel before(live, stats, "h");
    stats.bitrateKbps = 1300;
    const StreamChipModel after(live, stats, "h");
    // 1.2 against 1.3 Mbps changes only the tooltip; label and tint are equal, yet the models must
    // differ or the tooltip would go stale.
    EXPECT_NE(before, after);
    EXPECT_EQ(before.text, after.text);
    EXPECT_EQ(before.tint, after.tint);
}

}  // namespace
}  // namespace lumetra
