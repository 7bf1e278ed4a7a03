/*
 * Pins down the rules by which cameras are ordered, judged, listed after leaving and described by
 * their reports. The classes under test get their times as plain numbers of seconds, so boundaries
 * such as 2 s or 30 s are hit exactly, without waiting. Many tests run a table of cases and print
 * the failing input. Several tests build on the state left by earlier steps, so the order of their
 * statements matters.
 */
#include "CameraBookkeeping/AppVersion.h"
#include "CameraBookkeeping/BatteryTelemetry.h"
#include "CameraBookkeeping/CameraDepartureTracker.h"
#include "CameraBookkeeping/CameraFreshness.h"
#include "CameraBookkeeping/CameraHealthPolicy.h"
#include "CameraBookkeeping/CameraRoleCoordinator.h"
#include "CameraBookkeeping/CameraSourceKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using Role = CameraRoleCoordinator::CameraRole;
using Identities = std::vector<std::string>;

// The order has two groups, each in input order: fixed, unassigned and pinned cameras, then
// dynamic ones without the pin. C was never assigned and counts as fixed, so only A moves to the
// back.
TEST(CameraRoleCoordinator, PromotionPutsFixedUnassignedAndPinnedCamerasFirst) {
    CameraRoleCoordinator roles;
    roles.setRole(Role::dynamic, "A");
    roles.setRole(Role::fixed, "B");
    roles.activate("D");
    EXPECT_EQ(roles.promotionOrder({"A", "B", "C", "D"}), (Identities{"B", "C", "D", "A"}));
    EXPECT_EQ(roles.promotionOrder({}), Identities{});
    // Duplicates are kept, not merged.
    EXPECT_EQ(roles.promotionOrder({"A", "A"}), (Identities{"A", "A"}));
    EXPECT_EQ(roles.role("never"), Role::fixed);

    roles.setRole(Role::dynamic, "D");
    EXPECT_EQ(roles.pinnedIdentity, "D") << "dynamic keeps the pin";
    // Activating C takes the pin from B, which was fixed at first and is now dynamic. Without the
    // pin, B falls behind C although it comes first in the input.
    roles.activate("B");
    roles.activate("C");
    EXPECT_EQ(roles.pinnedIdentity, "C");
    EXPECT_EQ(roles.role("B"), Role::dynamic);
    EXPECT_EQ(roles.promotionOrder({"B", "C"}), (Identities{"C", "B"}));
    // Making the pinned camera fixed releases the pin, unlike making it dynamic.
    roles.setRole(Role::fixed, "C");
    EXPECT_EQ(roles.pinnedIdentity, std::nullopt);
    // The raw value of fixed is "static". The enumerator's own name is not accepted.
    EXPECT_EQ(CameraRoleCoordinator::roleFromRawValue("static"), Role::fixed);
    EXPECT_EQ(CameraRoleCoordinator::roleFromRawValue("fixed"), std::nullopt);
}

// The last frame is at 1000, so 1002.0 is exactly 2 s old and still fresh, while 1002.001 is
// stalled. A time before the frame, 999, counts as fresh too.
TEST(CameraFreshness, TwoSecondsIsFreshAndAnythingOlderStalled) {
    CameraFreshness freshness;
    freshness.lastFrameAt["A"] = 1000.0;
    struct Case {
        double now;
        bool fresh;
        bool stalled;
    };
    for (const auto& test : {Case{1000.0, true, false}, Case{1002.0, true, false},
                             Case{1002.001, false, true}, Case{999.0, true, false}}) {
        EXPECT_EQ(freshness.isFresh("A", test.now), test.fresh) << test.now;
        EXPECT_EQ(freshness.isStalled("A", test.now), test.stalled) << test.now;
    }
    // A camera that has sent no frame is neither fresh nor stalled, so the two are not opposites.
    EXPECT_FALSE(freshness.isFresh("B", 1000));
    EXPECT_FALSE(freshness.isStalled("B", 1000)) << "no frame yet";

    // Muting overrides the age: this frame is only 0.1 s old, yet the camera is stalled at once.
    // Muting again keeps the first time, 1000, and does not move it to 1001.
    freshness.lastFrameAt["M"] = 999.9;
    freshness.setMuted("M", true, 1000);
    freshness.setMuted("M", true, 1001);
    EXPECT_EQ(freshness.mutedAt.at("M"), 1000);
    EXPECT_FALSE(freshness.isFresh("M", 1000));
    EXPECT_TRUE(freshness.isStalled("M", 1000));
    // Comparing with a copy shows that unmuting a camera that was never muted leaves no trace in
    // the state.
    const auto before = freshness;
    freshness.setMuted("never", false, 1000);
    EXPECT_EQ(freshness, before);

    // At 1003 A's frame is 3 s old. A is reported for each place it holds in the input, and B,
    // without a frame, is left out.
    EXPECT_EQ(freshness.stalledProgram({"A", "B", "A"}, 1003), (Identities{"A", "A"}));
    EXPECT_EQ(freshness.stalledProgram({}, 1003), Identities{});
}

// Begins at 0 and gives the samples one shared time, by default 100, which lies past the warm-up
// and inside the window when the policy is evaluated at 100.
CameraHealthPolicy policyWith(std::vector<double> rates, double at = 100) {
    CameraHealthPolicy policy;
    policy.begin(0);
    for (double rate : rates) {
        policy.samples.push_back({at, rate});
    }
    return policy;
}

// The limits are a median below 15 fps from at least 10 samples, 3 flaps, or 2 rejoins. The last
// case shows that NaN rates do not count as bad.
TEST(CameraHealthPolicy, MedianFlapsAndRejoinsDecideGoodOrBad) {
    struct Case {
        std::vector<double> rates;
        std::size_t flaps;
        std::size_t rejoins;
        bool bad;
    };
    const std::vector<Case> cases{
        {std::vector<double>(9, 2), 0, 0, false},  // too few samples to judge
        {std::vector<double>(10, 2), 0, 0, true},
        {std::vector<double>(10, 15), 0, 0, false},
        {std::vector<double>(10, 14.9), 0, 0, true},
        {{}, 2, 0, false},
        {{}, 3, 0, true},
        {{}, 0, 1, false},
        {{}, 0, 2, true},
        {std::vector<double>(10, std::numeric_limits<double>::quiet_NaN()), 0, 0, false},
    };
    for (const auto& test : cases) {
        auto policy = policyWith(test.rates);
        policy.flaps.assign(test.flaps, 100);
        policy.rejoins.assign(test.rejoins, 100);
        // A camera that has just turned bad is still ok: the first evaluation only notes the start
        // in badSince, and the spell has to last before the verdict changes.
        EXPECT_EQ(policy.evaluate(100), CameraHealth::ok);
        EXPECT_EQ(policy.badSince.has_value(), test.bad)
            << test.rates.size() << " samples, " << test.flaps << " flaps";
    }
    // With an even count the median is the mean of the middle two: (5 + 6) / 2 = 5.5.
    auto even = policyWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 20});
    EXPECT_EQ(even.medianFPS(), 5.5);
    EXPECT_EQ(policyWith({24, 24, 24, 24, 24, 24, 24, 24, 24, 24.5}).summary(),
              "fps 24, 0 flaps/min");
    // 24.5 is shown rounded up to 25. Rejoins appear only when there are some, and the rate is
    // left out when there are no samples.
    auto half = policyWith(std::vector<double>(10, 24.5));
    half.rejoins = {100};
    half.flaps = {100};
    EXPECT_EQ(half.summary(), "fps 25, 1 flaps/min, 1 rejoins/min");
    EXPECT_EQ(policyWith({}).summary(), "0 flaps/min");
}

// Judging starts 15 s after begin, and a bad spell turns weak after 30 s: badSince is set at 15,
// so 44.9 is still ok and 45 is weak. Before begin the health is unknown.
TEST(CameraHealthPolicy, WarmUpBadSpellAndWindow) {
    CameraHealthPolicy policy;
    EXPECT_EQ(policy.evaluate(0), CameraHealth::unknown);
    policy.begin(0);
    policy.flaps = {0, 0, 0};
    EXPECT_EQ(policy.evaluate(14.9), CameraHealth::unknown);
    EXPECT_FALSE(policy.badSince);
    EXPECT_EQ(policy.evaluate(15), CameraHealth::ok);
    EXPECT_EQ(policy.badSince, 15);
    EXPECT_EQ(policy.evaluate(44.9), CameraHealth::ok);
    // New flap times make the edge of the window testable: at 100 they are exactly 60 s old and
    // count, at 100.5 they have dropped out. Recovery is immediate and clears badSince.
    policy.flaps = {40, 40, 40};
    EXPECT_EQ(policy.evaluate(45), CameraHealth::weak);
    EXPECT_EQ(policy.evaluate(100), CameraHealth::weak) << "a flap exactly 60 s old counts";
    EXPECT_EQ(policy.evaluate(100.5), CameraHealth::ok) << "older ones do not";
    EXPECT_FALSE(policy.badSince);

    auto a = policyWith({5});
    auto b = policyWith({5}, 7);
    b.hasJoined = true;
    EXPECT_EQ(a, b) << "sample times and hasJoined are not compared";
    b.samples[0].fps = 6;
    EXPECT_NE(a, b);
}

// A departure is kept only for a camera that was shown or that the callback reports as recorded.
// The stranger is neither, so nothing is pending for it.
TEST(CameraDepartureTracker, ShownOrRecordedCamerasShowAfterThirtySeconds) {
    std::set<std::string> recorded{"rec"};
    CameraDepartureTracker tracker([&](const std::string& id) { return recorded.contains(id); });
    tracker.noteDeparture("stranger", "Camera 9", 0);
    EXPECT_FALSE(tracker.hasPending());
    tracker.noteDeparture("rec", "Recorded", 0);
    EXPECT_TRUE(tracker.hasPending());
    tracker.clearDeparture("rec");

    tracker.markShown("a");
    tracker.noteDeparture("a", "Camera 12", 100);
    struct Case {
        double now;
        std::size_t rows;
        std::int64_t minutes;
    };
    // The departure is at 100. A row appears from 130 on, and minutes are whole ones rounded down:
    // 119 s gives 1, 120 s gives 2. The last case asks for a time before the departure and gets no
    // row.
    for (const auto& test :
         {Case{129, 0, 0}, Case{130, 1, 0}, Case{219, 1, 1}, Case{220, 1, 2}, Case{99, 0, 0}}) {
        const auto rows = tracker.departures(test.now);
        ASSERT_EQ(rows.size(), test.rows) << test.now;
        if (!rows.empty()) {
            EXPECT_EQ(rows[0],
                      (CameraDepartureTracker::Departure{"a", "12", "Camera 12", test.minutes}));
        }
    }
    tracker.markShown("c");
    tracker.markShown("b");
    tracker.noteDeparture("c", "C", 100);
    tracker.noteDeparture("b", "B", 100);
    tracker.markShown("z");
    tracker.noteDeparture("z", "Z", 90);
    std::vector<std::string> order;
    // The longest gone comes first, z from 90. The three that left at 100 follow in identity
    // order, although c was noted before b.
    for (const auto& row : tracker.departures(200)) {
        order.push_back(row.identity);
    }
    EXPECT_EQ(order, (Identities{"z", "a", "b", "c"}));
    // z is now only 10 s gone at 200, under the 30 s needed, so three rows remain.
    tracker.noteDeparture("z", "Z", 190);
    EXPECT_EQ(tracker.departures(200).size(), 3u) << "a second departure restarts its age";
}

// The number has to end the name, so "Cam 3b" keeps its full name. Number characters outside ASCII
// count as well, as the last two cases show.
TEST(CameraDepartureTracker, LabelsAreTheTrailingNumbersOrTheName) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Camera 12", "12"},
        {"Stage left", "Stage left"},
        {"Cam 3b", "Cam 3b"},
        {"2024", "2024"},
        {"", ""},
        {"Kamera ٣٤", "٣٤"},
        {"Cam Ⅻ", "Ⅻ"},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(CameraDepartureTracker::label(name), label) << name;
    }
}

// The sender's identity wins over the one in the report, which is used only when no sender is
// given. An empty sender does not stand in for a missing identity.
TEST(BatteryTelemetry, ReportsAreNormalisedOrRefused) {
    const auto parse = [](const char* text, std::optional<std::string> sender = "camera-3") {
        return BatteryTelemetry::parse(nlohmann::json::parse(text), sender);
    };
    EXPECT_FALSE(parse(R"({"level": 50})", std::nullopt));
    EXPECT_EQ(parse(R"({"level": 50, "identity": "camera-9"})")->identity, "camera-3");
    EXPECT_EQ(parse(R"({"level": 50, "identity": "camera-9"})", std::nullopt)->identity,
              "camera-9");
    EXPECT_FALSE(parse(R"({"level": 50})", std::string()));
    // The level is required and must be a JSON number: true and "50" are refused, not converted.
    for (const auto* refused : {R"({"level": true})", R"({"level": "50"})",
                                R"({"charging": true, "app": "android", "sdk": 3})"}) {
        EXPECT_FALSE(parse(refused)) << refused;
    }
    struct Level {
        double given;
        std::int64_t level;
    };
    // Levels are rounded to the nearest whole number, halves up, and limited to 0 to 100.
    for (const auto& test : {Level{57.5, 58}, Level{57.49, 57}, Level{-3, 0}, Level{140, 100}}) {
        EXPECT_EQ(BatteryTelemetry::parse({{"level", test.given}}, "c")->level, test.level);
    }
    EXPECT_FALSE(BatteryTelemetry::parse({{"level", std::nan("")}}, "c"));

    // Values out of range are brought to the nearest limit and do not sink the report: the build
    // is capped at 99'999'999 and an sdk of 0 becomes 1. A thermal status of 2.5 rounds to 3, and
    // the label is trimmed.
    const auto full = parse(R"({"level": 80, "charging": true, "thermalStatus": 2.5,
        "thermalLabel": " warm\n", "app": "android", "appVersion": "1.4.2", "appBuild": 1e12,
        "sdk": 0})");
    EXPECT_EQ(*full, (BatteryTelemetry{"camera-3", 80, true, 3, "warm", "android", "1.4.2",
                                       99'999'999, 1}));
    // With a usable level the other fields fail one by one. A charging value that is not a boolean
    // reads as false, while a blank label, "Android" with a capital and an invalid version are
    // dropped. Numbers are still limited: 9 to 6, 150 to 99.
    const auto sparse = parse(R"({"level": 80, "charging": "yes", "thermalStatus": 9,
        "thermalLabel": "   ", "app": "Android", "appVersion": "1.2.3.4-beta1", "sdk": 150})");
    EXPECT_EQ(*sparse, (BatteryTelemetry{"camera-3", 80, false, 6, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, 99}));
    EXPECT_EQ(parse(R"({"level": 1, "thermalStatus": -1})")->thermalStatus, 0);
    // JSON text has no infinity, so the object is built directly. Unlike -1, which is raised to 0,
    // an infinite status is dropped.
    nlohmann::json infinite{{"level", 5}, {"thermalStatus", INFINITY}};
    EXPECT_EQ(BatteryTelemetry::parse(infinite, "c")->thermalStatus, std::nullopt);
}

TEST(AppVersion, ValidityComponentsAndOrder) {
    for (const auto* valid : {"1.2", "01.20.3-rc1", "1.2.3.4", "9999.1-abc", "1.2-abcdef"}) {
        EXPECT_TRUE(AppVersion::isValid(valid)) << valid;
    }
    // A suffix may have up to six characters. "9999.1-abcdef" respects that and is still refused:
    // at 13 characters it is longer than the valid cases, which reach 11.
    for (const auto* invalid : {"1", "1.2.3.4.5", "1.2-", "1.2-abcdefg", "r1.2", "1.2.3.4-beta1",
                                "", "1.2 ", "9999.1-abcdef"}) {
        EXPECT_FALSE(AppVersion::isValid(invalid)) << invalid;
    }
    using Numbers = std::vector<std::int64_t>;
    // components accepts other texts than isValid does: a single number or a leading sign passes,
    // and a suffix is ignored. Empty parts, seven digits in a part and five parts give nothing.
    EXPECT_EQ(AppVersion::components("1..2"), std::nullopt);
    EXPECT_EQ(AppVersion::components("1234567"), std::nullopt);
    EXPECT_EQ(AppVersion::components("1.2.3.4.5"), std::nullopt);
    EXPECT_EQ(AppVersion::components("+1.2"), (Numbers{1, 2}));
    EXPECT_EQ(AppVersion::components("1.2.3-beta"), (Numbers{1, 2, 3}));
    EXPECT_EQ(AppVersion::components("-1.2"), (Numbers{1, 2}));
    EXPECT_EQ(AppVersion::components("123456"), (Numbers{123456}));

    // Parts compare as numbers, so 9 is below 10, and missing parts count as 0, so 1.2 equals
    // 1.2.0. If either side cannot be read, the answer is false.
    struct Order {
        const char* version;
        const char* than;
        bool older;
    };
    for (const auto& test :
         {Order{"1.9", "1.10", true}, Order{"1.10", "1.9", false}, Order{"1.2", "1.2.0", false},
          Order{"1.2.3-beta", "1.2.3", false}, Order{"x", "2.0", false}, Order{"1.0", "x", false},
          Order{"1.2", "1.2.1", true}}) {
        EXPECT_EQ(AppVersion::isOlder(test.version, test.than), test.older)
            << test.version << " < " << test.than;
    }
}

}  // namespace
}  // namespace lumetra
