/*
 * Checks the text, layout and order rules behind the status chips, with no widget or queue
 * involved. The recording chip's model turns a list of running recordings and a given "now" into
 * texts, layouts and tooltips. The operator chips are built in one call from an Inputs value and
 * come out from the highest priority to the lowest, so positions matter as well as texts. Times
 * are counted from a default WallClockTime and not read from the system clock, so the expected
 * strings follow from the numbers in the tests.
 */
#include "UI/Preview/OperatorStatusChips.h"
#include "UI/Preview/RecordingStatusChipModel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lumetra {
namespace {

using Model = RecordingStatusChipModel;
using Kind = OperatorStatusChip::Kind;
using Tone = ShowStateChip::Tone;

TEST(RecordingStatusChipModel, DurationAndSizeTexts) {
    const WallClockTime start{};
    // Fractions of a second are cut, not rounded: 3725.9 s is 3600 + 120 + 5, so 1:02:05. The
    // hours field appears only from 3600 s on, and a start that lies after now, as with -5, counts
    // as zero.
    const std::vector<std::pair<double, std::string>> durations{
        {59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725.9, "1:02:05"}, {-5, "00:00"}};
    for (const auto& [seconds, text] : durations) {
        const auto now = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(seconds));
        EXPECT_EQ(Model::durationText(start, now), text) << seconds;
    }
    constexpr double mib = 1048576;
    // The format is chosen before rounding. 9.96 is below 10 and keeps one decimal, giving "10.0
    // MB", while 10 itself has none. In the same way 1023.6 rounds to "1024 MB", and only a full
    // 1024 turns into GB. A negative size counts as zero.
    const std::vector<std::pair<std::int64_t, std::string>> sizes{
        {0, "0.0 MB"},
        {static_cast<std::int64_t>(9.96 * mib), "10.0 MB"},
        {static_cast<std::int64_t>(10 * mib), "10 MB"},
        {static_cast<std::int64_t>(1023.6 * mib), "1024 MB"},
        {static_cast<std::int64_t>(1024 * mib), "1.0 GB"},
        {-1, "0.0 MB"}};
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(Model::sizeText(bytes), text) << bytes;
    }
    // A path under the home folder is shortened with a tilde; one outside it stays whole.
    EXPECT_EQ(Model::displayPath("/home/ana/Videos/Lumetra/a.mp4", "/home/ana"),
              "~/Videos/Lumetra/a.mp4");
    EXPECT_EQ(Model::displayPath("/srv/a.mp4", "/home/ana"), "/srv/a.mp4");
}

// The output starts at second 5 with 5 MB, and camera i at second i with 1 MB, so camera 0 is the
// oldest recording although the output comes first in the list.
std::vector<Model::Status> statuses(bool output, int cameras) {
    std::vector<Model::Status> list;
    const WallClockTime t0{};
    if (output) {
        list.push_back({RecordingTarget::output(), "Output", t0 + std::chrono::seconds(5),
                        5 * 1048576, "/home/ana/Videos/Lumetra/out.mp4"});
    }
    for (int i = 0; i < cameras; ++i) {
        list.push_back({RecordingTarget::camera("cam" + std::to_string(i)),
                        "Cam " + std::to_string(i), t0 + std::chrono::seconds(i), 1048576,
                        "/home/ana/Videos/Lumetra/cam" + std::to_string(i) + ".mp4"});
    }
    return list;
}

TEST(RecordingStatusChipModel, LayoutsDropThePathThenTheSizeAndBadges) {
    using V = Model::LiveVariant;
    using Low = Model::LowDiskSign;
    const WallClockTime now = WallClockTime{} + std::chrono::seconds(65);
    const auto both = statuses(true, 3);
    // The chip sums up all recordings. The time runs from the earliest start, camera 0 at second
    // 0, so 65 s is 01:05; the size is 5 + 3 x 1 = 8 MB. The path is that of the output's file.
    EXPECT_EQ(Model::layout(V::full, both, true, now, "/home/ana"),
              (Model::LiveLayout{"01:05", "8.0 MB", "~/Videos/Lumetra/out.mp4", "+3 IN",
                                 Low::badge}));
    // The low disk sign is none because the flag is false here, not because the layout is compact.
    EXPECT_EQ(Model::layout(V::compact, both, false, now, "/home/ana"),
              (Model::LiveLayout{"01:05", "8.0 MB", std::nullopt, "+3 IN", Low::none}));
    // Even the smallest layout keeps the low disk warning, as an icon instead of a badge.
    EXPECT_EQ(Model::layout(V::minimal, both, true, now, "/home/ana"),
              (Model::LiveLayout{"01:05", std::nullopt, std::nullopt, std::nullopt, Low::icon}));
    // Only the output: no badge. Two cameras alone: "2 IN" and no path even in full.
    EXPECT_EQ(Model::layout(V::full, statuses(true, 0), false, now, "/home/ana").badge,
              std::nullopt);
    const auto cameras = Model::layout(V::full, statuses(false, 2), false, now, "/home/ana");
    // The plus sign stands only when cameras are recorded beside the output; alone, they are
    // simply counted.
    EXPECT_EQ(cameras.badge, "2 IN");
    EXPECT_EQ(cameras.path, std::nullopt);
}

TEST(RecordingStatusChipModel, TooltipsListEachFileAndTheFailuresCamerasFirst) {
    const WallClockTime now = WallClockTime{} + std::chrono::seconds(65);
    // Here every file has its own time and size, unlike the sums in the layout: the output,
    // started at second 5, has run 60 s at second 65, and camera 0 the full 65 s.
    EXPECT_EQ(Model::liveHelp(statuses(true, 1), std::string("Low disk: 1.2 GB left"), now),
              "Output \u00b7 01:00 \u00b7 5.0 MB\n/home/ana/Videos/Lumetra/out.mp4\n"
              "Cam 0 \u00b7 01:05 \u00b7 1.0 MB\n/home/ana/Videos/Lumetra/cam0.mp4\n"
              "Low disk: 1.2 GB left");
    // Listed with the output first and phone-b before phone-a, but std::map sorts by key, so this
    // order does not reach the text.
    const std::map<RecordingTarget, std::string> failures{
        {RecordingTarget::output(), "disk full"},
        {RecordingTarget::camera("phone-b"), "encoder failed"},
        {RecordingTarget::camera("phone-a"), "no frames"}};
    EXPECT_EQ(Model::failureHelp(failures),
              "phone-a: no frames\nphone-b: encoder failed\nOutput: disk full\nClick to dismiss.");
}

// The second field ends up in the label, as in "CAMERA 0 LEFT", and the third is the name used in
// the help text.
CameraDepartureTracker::Departure departure(int n) {
    return {"id" + std::to_string(n), std::to_string(n), "Cam " + std::to_string(n), n};
}

TEST(OperatorStatusChips, NeutralInputsGiveNoChips) {
    OperatorStatusChips::Inputs inputs;
    EXPECT_TRUE(OperatorStatusChips::chips(inputs).empty());
    inputs.localNetwork = LocalNetworkState::granted;
    inputs.firewall = FirewallState{true, false, true};
    inputs.reachability = PairingReachability::contacted(WallClockTime{});
    EXPECT_TRUE(OperatorStatusChips::chips(inputs).empty());
    // Both firewall values in this test have one of the first two flags off. The FIREWALL chip
    // appears further down with those two set and the third off.
    inputs.firewall = FirewallState{false, true, false};
    EXPECT_TRUE(OperatorStatusChips::chips(inputs).empty());
    // A negative count is treated like zero guests.
    inputs.webGuestsMustRescan = -1;
    EXPECT_TRUE(OperatorStatusChips::chips(inputs).empty());
}

TEST(OperatorStatusChips, DeparturesNameThreeAndSumTheRest) {
    struct Case {
        int count;
        std::vector<std::string> labels;
        std::string moreHelp;
    };
    // Four departures leave 4 - 3 = 1 for the sum chip, whose help is then in the singular; five
    // leave 2 and take the plural. Exactly three leave nothing, so there is no sum chip and its
    // empty help skips the checks on it.
    const std::vector<Case> cases{
        {3, {"CAMERA 0 LEFT", "CAMERA 1 LEFT", "CAMERA 2 LEFT"}, ""},
        {4, {"CAMERA 0 LEFT", "CAMERA 1 LEFT", "CAMERA 2 LEFT", "+1"},
         "1 more camera left and has not come back."},
        {5, {"CAMERA 0 LEFT", "CAMERA 1 LEFT", "CAMERA 2 LEFT", "+2"},
         "2 more cameras left and have not come back."},
        {6, {"CAMERA 0 LEFT", "CAMERA 1 LEFT", "CAMERA 2 LEFT", "+3"},
         "3 more cameras left and have not come back."},
    };
    for (const auto& c : cases) {
        OperatorStatusChips::Inputs inputs;
        for (int i = 0; i < c.count; ++i) {
            inputs.departures.push_back(departure(i));
        }
        const auto chips = OperatorStatusChips::chips(inputs);
        std::vector<std::string> labels;
        for (const auto& chip : chips) {
            labels.push_back(chip.label);
        }
        EXPECT_EQ(labels, c.labels);
        // The departure's own id follows the kind, which keeps several chips of one kind apart.
        // The sum chip stands for no single camera, so its id is the kind alone.
        EXPECT_EQ(chips[0].id(), "cameraLeft.id0");
        EXPECT_EQ(chips[0].key, "id0");
        EXPECT_TRUE(chips[0].isActionable);
        if (!c.moreHelp.empty()) {
            EXPECT_EQ(chips.back().help, c.moreHelp);
            EXPECT_EQ(chips.back().id(), "cameraLeftMore");
            EXPECT_FALSE(chips.back().isActionable);
            // One below the 68 of the named departures, which places the sum right after them.
            EXPECT_EQ(chips.back().priority, 67);
        }
    }
    OperatorStatusChips::Inputs one;
    one.departures = {{"phone-3", "3", "Stage Left", 0}};
    EXPECT_EQ(OperatorStatusChips::chips(one)[0].label, "CAMERA 3 LEFT");
    EXPECT_EQ(OperatorStatusChips::chips(one)[0].help,
              "Camera Stage Left left 0 min ago and has not come back. Click to dismiss.");
}

TEST(OperatorStatusChips, EveryConditionAtOnceInOrderWithTheLinuxTexts) {
    OperatorStatusChips::Inputs inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.departures.push_back(departure(i));
    }
    inputs.webGuestsMustRescan = 1;
    inputs.localNetwork = LocalNetworkState::denied;
    // Enough to raise the FIREWALL chip by itself, but the denied local network takes precedence,
    // so the rows below have no firewall entry.
    inputs.firewall = FirewallState{true, true, false};
    inputs.reachability = PairingReachability::noContact(WallClockTime{});
    inputs.health = SystemHealthAdvisory::Chip{"HOT \u2014 throttling", "Cool it down."};
    inputs.pinnedInterfaceMissing = true;
    const auto chips = OperatorStatusChips::chips(inputs);
    struct Row {
        Kind kind;
        std::string label;
        Tone tone;
        int priority;
        bool actionable;
    };
    const std::vector<Row> rows{
        {Kind::cameraLeft, "CAMERA 0 LEFT", Tone::warn, 68, true},
        {Kind::cameraLeft, "CAMERA 1 LEFT", Tone::warn, 68, true},
        {Kind::cameraLeft, "CAMERA 2 LEFT", Tone::warn, 68, true},
        {Kind::cameraLeftMore, "+1", Tone::warn, 67, false},
        {Kind::rescan, "RESCAN", Tone::warn, 66, true},
        {Kind::network, "LOCAL NETWORK", Tone::danger, 64, false},
        {Kind::noContact, "NO PHONE", Tone::warn, 62, false},
        {Kind::health, "HOT \u2014 throttling", Tone::danger, 56, false},
        {Kind::pinnedInterface, "NO INTERFACE", Tone::warn, 54, false},
    };
    // An assertion, not an expectation: the loop indexes chips by the rows' positions and would
    // read past the end of a shorter list.
    ASSERT_EQ(chips.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(chips[i].kind, rows[i].kind);
        EXPECT_EQ(chips[i].label, rows[i].label);
        EXPECT_EQ(chips[i].tone, rows[i].tone);
        EXPECT_EQ(chips[i].priority, rows[i].priority);
        EXPECT_EQ(chips[i].isActionable, rows[i].actionable);
    }
    // The four departure chips fill positions 0 to 3, so the remaining conditions start at 4.
    EXPECT_EQ(chips[4].help,
              "This computer's address changed, so 1 web guest must scan the QR code again. "
              "Click to dismiss once they have.");
    EXPECT_EQ(chips[5].help,
              "LUMETRA is blocked from the local network, so phones cannot connect.");
    EXPECT_EQ(chips[6].help,
              "No phone has reached this computer while the QR code was on screen. Check that "
              "the phone is on the same Wi-Fi as this computer, and that the firewall is not "
              "blocking incoming connections.");
    EXPECT_EQ(chips[7].help, "Cool it down.");
    EXPECT_EQ(chips[8].help,
              "The network interface you pinned is not available, so LUMETRA is using "
              "Automatic. Reconnect it, or change the pinned interface in Settings.");
    EXPECT_EQ(OperatorStatusChips::accessibilityLabel(chips[8]),
              "NO INTERFACE. " + chips[8].help);

    // The firewall shows when the local network is not denied; the guests' plural.
    inputs = {};
    inputs.firewall = FirewallState{true, true, false};
    inputs.webGuestsMustRescan = 2;
    inputs.health = SystemHealthAdvisory::Chip{"ON BATTERY", "Plug in."};
    const auto second = OperatorStatusChips::chips(inputs);
    // The order is rescan, firewall, health: the firewall chip stands where the local network chip
    // stood above.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_TRUE(second[0].help.starts_with("This computer's address changed, so 2 web guests must"));
    EXPECT_EQ(second[1].label, "FIREWALL");
    EXPECT_EQ(second[1].tone, Tone::warn);
    EXPECT_EQ(second[1].help,
              "The firewall blocks all incoming connections, so phones cannot connect. Let in "
              "TCP port 8443 and the media server's UDP ports in the firewall (ufw, firewalld "
              "or nftables).");
    // The tone of a health chip depends on the advisory: the HOT one above is danger, being on
    // battery only a warning.
    EXPECT_EQ(second[2].tone, Tone::warn);
}

TEST(OperatorStatusChips, KindRawValuesRoundTrip) {
    for (auto kind : {Kind::rescan, Kind::network, Kind::noContact, Kind::health,
                      Kind::pinnedInterface, Kind::cameraLeft, Kind::cameraLeftMore}) {
        EXPECT_EQ(OperatorStatusChip::kindFromRawValue(OperatorStatusChip::rawValue(kind)), kind);
    }
    // An unknown name gives nullopt instead of some default kind. A chip can be labelled FIREWALL,
    // but "firewall" is not the raw value of a kind.
    EXPECT_EQ(OperatorStatusChip::kindFromRawValue("firewall"), std::nullopt);
}

}  // namespace
}  // namespace lumetra
