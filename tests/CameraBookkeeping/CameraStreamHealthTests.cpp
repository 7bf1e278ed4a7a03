/*
 * Checks how received-video statistics become a stream health record, its grade and its display
 * texts. Platform statistics go through lumetraVideoHealthSample, which picks one entry and
 * converts it to a network sample; makeHealth on an accumulator then turns that sample into
 * health, and the grade and texts are worked out from the health's fields. The accumulator keeps
 * the previous sample and mailbox metrics, so its rates depend on the order of calls and need a
 * baseline report first. The fixture test runs the whole path on recorded browser reports, and the
 * observer test covers the step that hands reports on.
 */
#include "CameraBookkeeping/CameraStreamHealth.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace lumetra {
namespace {

using Quality = CameraStreamHealth::Quality;

// Sets only the track and the time, in seconds. Counters stay at their defaults, so a test assigns
// just those whose rates it wants to see.
CameraStreamHealthNetworkSample sampleAt(double seconds) {
    CameraStreamHealthNetworkSample sample;
    sample.trackID = "IT01V";
    sample.timestamp = seconds;
    return sample;
}

// Rates do not use this wall-clock value: tests pass the same one for successive reports and still
// expect a rate, because the interval comes from the samples' own timestamps. It is only expected
// back in updatedAt.
const std::chrono::system_clock::time_point someTime{std::chrono::seconds(1000)};

// Pins the side of each limit that the limit itself falls on. Loss, jitter and round trip worsen
// on reaching it (5 is bad, 4.99 is warn), while frame rate worsens only below it (15 is warn,
// 14.9 is bad).
TEST(CameraStreamHealth, GradesAtTheThresholdEdges) {
    struct Case {
        const char* name;
        CameraStreamHealth health;
        Quality expected;
    };
    // Starts each row from a default health, so that only the fields the row sets can influence
    // its grade.
    auto with = [](auto set) {
        CameraStreamHealth health;
        set(health);
        return health;
    };
    // A round trip alone grades unknown even at 500 ms, so the round-trip rows also set a width to
    // count as having video; without it they would not reach the 120 ms limit. The comma operator
    // lets one expression set both fields.
    std::vector<Case> cases{
        {"nothing", {}, Quality::unknown},
        {"round trip only", with([](auto& h) { h.roundTripMs = 500; }), Quality::unknown},
        {"loss 5", with([](auto& h) { h.packetLossPercent = 5; }), Quality::bad},
        {"loss 4.99", with([](auto& h) { h.packetLossPercent = 4.99; }), Quality::warn},
        {"loss 0.99", with([](auto& h) { h.packetLossPercent = 0.99; }), Quality::good},
        {"jitter 80", with([](auto& h) { h.jitterMs = 80; }), Quality::bad},
        {"jitter 30", with([](auto& h) { h.jitterMs = 30; }), Quality::warn},
        {"jitter 29.9", with([](auto& h) { h.jitterMs = 29.9; }), Quality::good},
        {"rtt 120", with([](auto& h) { h.frameWidth = 640, h.roundTripMs = 120; }), Quality::warn},
        {"rtt 119", with([](auto& h) { h.frameWidth = 640, h.roundTripMs = 119; }), Quality::good},
        {"fps 14.9", with([](auto& h) { h.decodedFPS = 14.9; }), Quality::bad},
        {"fps 15", with([](auto& h) { h.decodedFPS = 15; }), Quality::warn},
        {"fps 24", with([](auto& h) { h.decodedFPS = 24; }), Quality::good},
        {"one dropped", with([](auto& h) { h.decodedFPS = 30, h.framesDroppedDelta = 1; }),
         Quality::warn},
        {"width and fps", with([](auto& h) { h.frameWidth = 1280, h.decodedFPS = 30; }),
         Quality::good},
        {"delivered only", with([](auto& h) { h.appDeliveredFPS = 30; }), Quality::good},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.health.quality(), c.expected) << c.name;
    }
    EXPECT_EQ(text(Quality::warn), "warn");
    EXPECT_EQ(text(Quality::unknown), "unknown");
}

// The unit is chosen before rounding: 999.5 is still below 1000, so it prints as 1000K and not as
// 1.0M. From 1000 on, the value is divided by 1000 and shown with one decimal, so 2560 gives 2.6M.
// A zero rate prints 0K, which differs from the dashes for an absent one.
TEST(CameraStreamHealth, BitrateAndResolutionTexts) {
    struct Case {
        std::optional<double> kbps;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "--"},
                                           {999.4, "999K"},
                                           {999.5, "1000K"},
                                           {1000, "1.0M"},
                                           {2560, "2.6M"},
                                           {0, "0K"}}) {
        CameraStreamHealth health;
        health.bitrateKbps = c.kbps;
        EXPECT_EQ(health.bitrateText(), c.text);
    }
    CameraStreamHealth health;
    // One dimension is not enough: the text stays at dashes until both width and height are
    // present.
    health.frameWidth = 1280;
    EXPECT_EQ(health.resolutionText(), "--");
    health.frameHeight = 720;
    EXPECT_EQ(health.resolutionText(), "1280x720");
}

// With no earlier report there is nothing to subtract from, so values derived from two counters
// must be absent, not zero. Values that stand on their own pass straight through.
TEST(CameraStreamHealthAccumulator, FirstReportHasNoRatesButKeepsInstantValues) {
    CameraStreamHealthAccumulator accumulator;
    auto sample = sampleAt(10);
    sample.bytesReceived = 1000;
    sample.packetsReceived = 10;
    sample.packetsLost = 0;
    sample.jitterSeconds = 0.004;
    sample.roundTripSeconds = 0.02;
    sample.decodedFPS = 30;
    sample.frameWidth = 640;
    sample.frameHeight = 360;
    sample.framesDropped = 3;
    sample.freezeCount = 1;
    sample.decoderImplementation = "libvpx";
    sample.powerEfficientDecoder = false;
    auto health =
        accumulator.makeHealth("camera-a", sample, LatestFrameMailboxMetrics{5, 5, 0}, someTime);
    EXPECT_EQ(health.identity, "camera-a");
    EXPECT_EQ(health.trackID, "IT01V");
    EXPECT_EQ(health.updatedAt, someTime);
    EXPECT_FALSE(health.bitrateKbps);
    EXPECT_FALSE(health.packetLossPercent);
    EXPECT_FALSE(health.framesDroppedDelta);
    EXPECT_FALSE(health.appInputFPS);
    EXPECT_FALSE(health.appDeliveredFPS);
    EXPECT_FALSE(health.coalescedFPS);
    // The sample carries seconds and the health milliseconds: 0.004 s becomes 4 ms, and the 0.02 s
    // round trip becomes 20 ms.
    EXPECT_DOUBLE_EQ(*health.jitterMs, 4);
    EXPECT_DOUBLE_EQ(*health.roundTripMs, 20);
    EXPECT_EQ(health.frameWidth, 640);
    EXPECT_EQ(health.frameHeight, 360);
    EXPECT_EQ(health.framesDroppedTotal, 3u);
    EXPECT_EQ(health.freezeCount, 1u);
    EXPECT_EQ(health.decoderImplementation, "libvpx");
    EXPECT_EQ(health.powerEfficientDecoder, false);
    // The three dropped frames and the freeze are running totals and do not lower the grade; a
    // drop counts only as a delta between two reports.
    EXPECT_EQ(health.quality(), Quality::good);
    // makeHealth itself stores the sample, which is what the next call subtracts from.
    EXPECT_EQ(accumulator.lastNetworkSample, sample);
}

TEST(CameraStreamHealthAccumulator, ComputesRatesOverTheSampleInterval) {
    CameraStreamHealthAccumulator accumulator;
    auto first = sampleAt(10);
    first.bytesReceived = 100'000;
    first.packetsReceived = 1000;
    first.packetsLost = 10;
    first.framesDropped = 2;
    // The returned health is ignored here; the call is needed to store the counters as the
    // baseline for the second report.
    accumulator.makeHealth("c", first, LatestFrameMailboxMetrics{100, 90, 10}, someTime);

    auto second = sampleAt(12);
    second.bytesReceived = 350'000;
    second.packetsReceived = 1190;
    second.packetsLost = 20;
    second.framesDropped = 5;
    auto health =
        accumulator.makeHealth("c", second, LatestFrameMailboxMetrics{160, 146, 14}, someTime);
    // 350,000 - 100,000 bytes is 2,000,000 bits, which over 2 s gives 1000 kbps.
    EXPECT_DOUBLE_EQ(*health.bitrateKbps, 250'000.0 * 8 / 2 / 1000);
    // The loss is taken over expected packets, received plus lost: 190 arrived and 10 were lost
    // between the reports, so 10 of 200 gives 5 percent.
    EXPECT_DOUBLE_EQ(*health.packetLossPercent, 10.0 / 200 * 100);
    EXPECT_EQ(health.framesDroppedDelta, 3);
    // The mailbox counters are divided by the same 2 s: 60 frames in gives 30, 56 delivered gives
    // 28 and 4 coalesced gives 2.
    EXPECT_DOUBLE_EQ(*health.appInputFPS, 30);
    EXPECT_DOUBLE_EQ(*health.appDeliveredFPS, 28);
    EXPECT_DOUBLE_EQ(*health.coalescedFPS, 2);
    // The 5 percent loss lies exactly on the bad limit and outweighs the good delivery rate.
    EXPECT_EQ(health.quality(), Quality::bad);
}

// Counters can restart and clocks can repeat or step back. An interval of zero or less is replaced
// by a millisecond, which avoids dividing by zero and keeps the sign of a rate positive.
TEST(CameraStreamHealthAccumulator, BackwardCountersAndTimestampsGiveNoNegativeRates) {
    CameraStreamHealthAccumulator accumulator;
    auto first = sampleAt(10);
    first.bytesReceived = 5000;
    first.packetsReceived = 100;
    first.packetsLost = 8;
    first.framesDropped = 4;
    accumulator.makeHealth("c", first, std::nullopt, someTime);

    // Same timestamp: elapsed is a millisecond; fewer bytes: no bitrate; lost went down: 0.
    auto second = sampleAt(10);
    second.bytesReceived = 4000;
    second.packetsReceived = 100;
    second.packetsLost = 3;
    second.framesDropped = 1;
    auto health = accumulator.makeHealth("c", second, std::nullopt, someTime);
    EXPECT_FALSE(health.bitrateKbps);
    // The loss is present but zero here, unlike the bitrate, which is absent. The assertion also
    // stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(health.packetLossPercent);
    EXPECT_EQ(*health.packetLossPercent, 0);
    // A total that fell from 4 to 1 yields no delta, while the total itself still follows the new
    // report.
    EXPECT_FALSE(health.framesDroppedDelta);
    EXPECT_EQ(health.framesDroppedTotal, 1u);

    // The next report compares with the smaller value, over a decreasing timestamp.
    auto third = sampleAt(9);
    third.bytesReceived = 4125;
    health = accumulator.makeHealth("c", third, std::nullopt, someTime);
    // 125 new bytes are 1000 bits, and over the substituted millisecond that makes 1000 kbps.
    EXPECT_DOUBLE_EQ(*health.bitrateKbps, 125.0 * 8 / 0.001 / 1000);
    // The third sample has no packet counters, so no loss can be worked out although the one
    // before it had them.
    EXPECT_FALSE(health.packetLossPercent);
}

TEST(CameraStreamHealthAccumulator, CallWithoutMetricsKeepsTheStoredOnes) {
    CameraStreamHealthAccumulator accumulator;
    accumulator.makeHealth("c", sampleAt(1), LatestFrameMailboxMetrics{10, 10, 0}, someTime);
    auto health = accumulator.makeHealth("c", sampleAt(2), std::nullopt, someTime);
    EXPECT_FALSE(health.appInputFPS);
    // The call without metrics advanced the network sample but left these in place, so a later
    // call with metrics still has something to subtract.
    EXPECT_EQ(accumulator.lastFrameSinkMetrics, (LatestFrameMailboxMetrics{10, 10, 0}));
    health =
        accumulator.makeHealth("c", sampleAt(3), LatestFrameMailboxMetrics{40, 30, 5}, someTime);
    // The frames are counted from the metrics stored at 1 s, and divided by the 1 s since the
    // latest network sample at 2 s: (40 - 10) / 1 = 30.
    EXPECT_DOUBLE_EQ(*health.appInputFPS, 30);
    EXPECT_DOUBLE_EQ(*health.appDeliveredFPS, 20);
    EXPECT_DOUBLE_EQ(*health.coalescedFPS, 5);
}

TEST(CameraStreamHealthSample, PicksTheVideoEntryAndTheRoundTrip) {
    // Statistics without an inbound entry give no sample, so callers must test the result before
    // using it.
    EXPECT_FALSE(lumetraVideoHealthSample(TrackStatistics{}));

    TrackStatistics statistics;
    TrackStatistics::InboundRTP audio;
    audio.id = "audio";
    audio.timestamp = 1'000'000;
    TrackStatistics::InboundRTP video;
    video.id = "video";
    video.timestamp = 2'500'000;
    video.frameHeight = 720;
    video.jitter = 0.01;
    // The audio entry comes first on purpose, so taking the first entry would fail the test.
    statistics.inboundRtpStream = {audio, video};
    // The nominated pair has no time and the second has one but is not yet through, so the third,
    // succeeded and timed, must win over both.
    statistics.candidatePair = {{true, "succeeded", std::nullopt},
                                {false, "in-progress", 0.031},
                                {false, "succeeded", 0.042}};
    auto sample = lumetraVideoHealthSample(statistics);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->trackID, "video");
    // Platform timestamps are microseconds: 2,500,000 becomes 2.5 s.
    EXPECT_DOUBLE_EQ(sample->timestamp, 2.5);
    EXPECT_EQ(sample->frameHeight, 720u);
    EXPECT_EQ(sample->jitterSeconds, 0.01);
    EXPECT_EQ(sample->roundTripSeconds, 0.042);

    // No pair is selected with a time: the first time on any pair.
    statistics.candidatePair = {{true, "succeeded", std::nullopt}, {false, "in-progress", 0.031}};
    EXPECT_EQ(lumetraVideoHealthSample(statistics)->roundTripSeconds, 0.031);
    statistics.candidatePair.clear();
    EXPECT_FALSE(lumetraVideoHealthSample(statistics)->roundTripSeconds);

    // No video entry: the first entry.
    statistics.inboundRtpStream = {audio};
    EXPECT_EQ(lumetraVideoHealthSample(statistics)->trackID, "audio");
}

// One browser report as the platform's statistics: the browser's timestamps are milliseconds,
// the platform's microseconds.
TrackStatistics fromBrowserReport(const nlohmann::json& report) {
    // at() throws when a key is missing, so an incomplete report fails the test instead of passing
    // with zeros.
    const auto& in = report.at("inbound-rtp");
    TrackStatistics::InboundRTP video;
    video.id = in.at("id").get<std::string>();
    video.timestamp = in.at("timestamp").get<double>() * 1000;
    video.bytesReceived = in.at("bytesReceived").get<std::uint64_t>();
    video.packetsReceived = in.at("packetsReceived").get<std::uint64_t>();
    video.packetsLost = in.at("packetsLost").get<std::int64_t>();
    video.jitter = in.at("jitter").get<double>();
    video.framesPerSecond = in.at("framesPerSecond").get<double>();
    video.frameWidth = in.at("frameWidth").get<std::uint32_t>();
    video.frameHeight = in.at("frameHeight").get<std::uint32_t>();
    video.framesDecoded = in.at("framesDecoded").get<std::uint32_t>();
    video.framesDropped = in.at("framesDropped").get<std::uint32_t>();
    video.freezeCount = in.at("freezeCount").get<std::uint32_t>();
    video.decoderImplementation = in.at("decoderImplementation").get<std::string>();
    TrackStatistics statistics;
    statistics.inboundRtpStream = {video};
    const auto& pair = report.at("candidate-pair");
    // Filled by position: nominated flag, state, then round trip in seconds.
    statistics.candidatePair = {{pair.at("nominated").get<bool>(),
                                 pair.at("state").get<std::string>(),
                                 pair.at("currentRoundTripTime").get<double>()}};
    return statistics;
}

// Successive reports of headless Chromium's fake camera received over a loopback connection
// (tests/peers/getstats_fixture.py writes them): the rates match a computation by hand from
// each two reports, and the stream grades good.
TEST(CameraStreamHealthAccumulator, ABrowsersSuccessiveReportsGiveTheirRates) {
    std::ifstream file(std::string(LUMETRA_TEST_PEERS_DIR) + "/fixtures/getstats-chromium.json");
    // Leaves the test here if the file cannot be opened, as parsing an empty stream would throw a
    // less helpful error.
    ASSERT_TRUE(file) << "the fixture is missing";
    const auto reports = nlohmann::json::parse(file).at("reports");
    // A single report would take only the no-rate branch below and check no bitrate.
    ASSERT_GE(reports.size(), 2u);
    // Lives outside the loop because each report is compared with the one before it.
    CameraStreamHealthAccumulator accumulator;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto sample = lumetraVideoHealthSample(fromBrowserReport(reports[i]));
        ASSERT_TRUE(sample);
        const auto health = accumulator.makeHealth("camera-1", *sample, std::nullopt, {});
        accumulator.lastNetworkSample = sample;
        const auto& in = reports[i].at("inbound-rtp");
        EXPECT_EQ(health.frameWidth, in.at("frameWidth").get<std::int64_t>());
        EXPECT_EQ(health.decodedFPS, in.at("framesPerSecond").get<double>());
        EXPECT_DOUBLE_EQ(
            *health.roundTripMs,
            reports[i].at("candidate-pair").at("currentRoundTripTime").get<double>() * 1000);
        if (i == 0) {
            EXPECT_FALSE(health.bitrateKbps) << "one report has no rate";
            continue;
        }
        // The expected rate comes from the raw browser numbers, without the platform conversion.
        // The byte counts are unsigned and subtracted before the cast, so the fixture's counts
        // must not decrease or the difference would wrap round.
        const auto& before = reports[i - 1].at("inbound-rtp");
        // Bits per millisecond are kilobits per second.
        const double bits = double(in.at("bytesReceived").get<std::uint64_t>() -
                                   before.at("bytesReceived").get<std::uint64_t>()) *
                            8;
        const double ms = in.at("timestamp").get<double>() - before.at("timestamp").get<double>();
        ASSERT_TRUE(health.bitrateKbps);
        // The platform's microseconds since 1970 keep the rate to a few parts in 10^8.
        EXPECT_NEAR(*health.bitrateKbps, bits / ms, 1e-3);
        EXPECT_GT(*health.bitrateKbps, 100) << "a live camera sends";
        EXPECT_EQ(health.packetLossPercent, 0.0);
        EXPECT_EQ(health.quality(), CameraStreamHealth::Quality::good) << "report " << i;
    }
}

TEST(CameraStreamHealthTrackObserver, ForwardsReportsWithItsIdentity) {
    std::vector<std::string> seen;
    // The callback holds a reference to the list, which is declared first so that it outlives the
    // observer.
    CameraStreamHealthTrackObserver observer(
        "camera-x", [&](const std::string& identity, const TrackStatistics& statistics) {
            seen.push_back(identity + ":" + std::to_string(statistics.inboundRtpStream.size()));
        });
    TrackStatistics statistics;
    // Two entries make the count in the callback's text show that the statistics themselves
    // arrived, not merely a notification.
    statistics.inboundRtpStream.resize(2);
    observer.didUpdateStatistics(statistics);
    EXPECT_EQ(seen, std::vector<std::string>{"camera-x:2"});
}

}  // namespace
}  // namespace lumetra
