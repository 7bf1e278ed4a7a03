/*
 * Checks plain values of the streaming code: the texts and equality of publisher states, the URL
 * forms of an endpoint, and the settings derived for the H.264 encoder. No stream is opened and
 * nothing is encoded.
 */
#include "Output/Stream/H264StreamEncoder.h"
#include "Output/Stream/StreamEndpoint.h"
#include "Output/Stream/StreamPublisherState.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using State = StreamPublisherState;

TEST(StreamValuesTests, PublisherStatesDescribeThemselvesAndSayWhetherTheyAreOn) {
    const auto since = State::Date(std::chrono::seconds(1'700'000'000));
    struct Case {
        State state;
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {State::off(), "off", false},
        {State::connecting(), "connecting", true},
        {State::live(since), "live", true},
        {State::reconnecting(3), "reconnecting (attempt 3)", true},
        {State::failed("NetStream.Publish.BadName"), "failed (NetStream.Publish.BadName)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.description(), c.text);
        EXPECT_EQ(c.state.isOn(), c.on) << c.text;
    }
    // Equality covers the value a state carries, not just its kind, so a different start time or
    // attempt number makes a different state.
    EXPECT_NE(State::live(since), State::live(since + std::chrono::seconds(1)));
    EXPECT_NE(State::reconnecting(1), State::reconnecting(2));
    EXPECT_EQ(State::failed("x"), State::failed("x"));
}

TEST(StreamValuesTests, EndpointTextsKeepTheQueryOutOfTheRedactedForm) {
    const StreamEndpoint plain{false, "ingest.example", 1935, "live?a=b"};
    EXPECT_EQ(plain.tcUrl(), "rtmp://ingest.example:1935/live?a=b");
    EXPECT_EQ(plain.redacted(), "rtmp://ingest.example:1935/live");
    EXPECT_EQ(plain.description(), plain.redacted());
    // With nothing before the question mark, the redacted form still keeps the slash after the
    // port.
    const StreamEndpoint onlyQuery{true, "h", 443, "?token=1"};
    EXPECT_EQ(onlyQuery.redacted(), "rtmps://h:443/");
}

TEST(StreamValuesTests, StreamEncoderSettings) {
    const auto settings = H264StreamEncoder::settingsFor(1920, 1080, 30, 4'500'000);
    // 30 frames per second over 2 seconds gives 60 frames.
    EXPECT_EQ(settings.keyFrameInterval, 60);
    EXPECT_EQ(settings.keyFrameSeconds, 2.0);
    // 618,750 bytes are 4,950,000 bits, 1.1 times the requested 4,500,000.
    EXPECT_EQ(settings.maxBitRate / 8, 618'750) << "bytes per second";
    EXPECT_EQ(settings.bufferSeconds, 1.0);
    EXPECT_EQ(settings.profile, "high");
    EXPECT_EQ(settings.tune, "zerolatency");
    EXPECT_EQ(settings.timeBaseDenominator, 1000);
    EXPECT_EQ(settings.conversionThreads, 4) << "bands of 270 rows, as the recording's";
    EXPECT_GE(settings.threads, 1);
    // 1080 rows make 67.5 macroblock rows of 16, rounded up to 68, and 68 / 8 is 8 in integer
    // division. A height of 48 has only 3 such rows, hence the single thread below.
    EXPECT_LE(settings.threads, 68 / 8) << "slices of at least eight macroblock rows";
    EXPECT_EQ(H264StreamEncoder::settingsFor(64, 48, 30, 100'000).threads, 1);
    EXPECT_GT(H264StreamEncoder::settingsFor(64, 48, 0, 100'000).keyFrameInterval, 1'000'000)
        << "no frame rate: the 2 s limit alone";
}

}  // namespace
}  // namespace lumetra
