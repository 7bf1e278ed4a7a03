/*
 * Checks the values behind the streaming front end: address text becomes endpoints, services and
 * presets map to and from raw texts, settings load and save, diagnostics become one-line
 * summaries, and a clock yields millisecond timestamps. Each test builds its own objects and
 * shares no state with the others. Where a value would come from outside, the test supplies it: a
 * defaults file in a temporary folder, a time function over a local variable, a lookup over a map
 * of named variables. Expectations are exact, so changing a summary's wording or a default breaks
 * a row here.
 */
#include "Output/Stream/DevStreamOverride.h"
#include "Output/Stream/StreamClock.h"
#include "Output/Stream/StreamDiagnostics.h"
#include "Output/Stream/StreamEndpoint.h"
#include "Output/Stream/StreamPreset.h"
#include "Output/Stream/StreamService.h"
#include "Output/Stream/StreamSettings.h"
#include "Output/Stream/StreamStats.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace lumetra {
namespace {

using Error = StreamEndpoint::ParseError;
using State = StreamPublisherState;

TEST(StreamEndpointParseTests, AddressesParseOrFailWithTheFirstFailingStep) {
    struct Case {
        const char* url;
        std::optional<StreamEndpoint> endpoint;
        // Rows that expect an endpoint leave this at its default; the loop reads it only for rows
        // without one.
        Error error = Error::unsupportedScheme;
    };
    const Case cases[] = {
        {" \t rtmp://ingest.example/live \r\n",
         StreamEndpoint{false, "ingest.example", 1935, "live"}},
        {"RTMPS://Ingest.example/app", StreamEndpoint{true, "Ingest.example", 443, "app"}},
        {"rtmp://h//live//", StreamEndpoint{false, "h", 1935, "live"}},
        {"rtmp://h/a/b/", StreamEndpoint{false, "h", 1935, "a/b"}},
        {"rtmp://h?token=1", StreamEndpoint{false, "h", 1935, "?token=1"}},
        {"rtmp://h/live?a=b", StreamEndpoint{false, "h", 1935, "live?a=b"}},
        {"rtmp://h/live?", StreamEndpoint{false, "h", 1935, "live"}},
        {"rtmp://h:1935/live", StreamEndpoint{false, "h", 1935, "live"}},
        {"rtmp://h:/live", StreamEndpoint{false, "h", 1935, "live"}},
        {"rtmps://h:8443/live%20x", StreamEndpoint{true, "h", 8443, "live%20x"}},
        {"rtmp://user:secret@h/live#frag", StreamEndpoint{false, "h", 1935, "live"}},
        {"rtmp://h%2Dx/live", StreamEndpoint{false, "h-x", 1935, "live"}},
        {"rtmp://[::1]:1936/live", StreamEndpoint{false, "::1", 1936, "live"}},
        {"rtmp://127.0.0.1:19350/live", StreamEndpoint{false, "127.0.0.1", 19350, "live"}},
        {"rtmp://h", std::nullopt, Error::emptyApp},
        {"rtmp://h/", std::nullopt, Error::emptyApp},
        {"rtmp://h//", std::nullopt, Error::emptyApp},
        {"rtmp://h/?", std::nullopt, Error::emptyApp},
        {"rtmp://h:0/live", std::nullopt, Error::invalidPort},
        {"rtmp://h:65536/live", std::nullopt, Error::invalidPort},
        {"rtmp://h:99999999999999999999/live", std::nullopt, Error::invalidPort},
        {"rtmp:///live", std::nullopt, Error::emptyHost},
        {"rtmp:live", std::nullopt, Error::emptyHost},
        {"rtmp://user@/live", std::nullopt, Error::emptyHost},
        {"https://example.com/live", std::nullopt, Error::unsupportedScheme},
        {"ingest.example/live", std::nullopt, Error::unsupportedScheme},
        {"", std::nullopt, Error::unsupportedScheme},
        {"   ", std::nullopt, Error::unsupportedScheme},
        {"rtmp://h:12ab/live", std::nullopt, Error::unsupportedScheme},
        {"rtmp://h x/live", std::nullopt, Error::unsupportedScheme},
        {"rtmp://h/li ve", std::nullopt, Error::unsupportedScheme},
        {"rtmp://h/live%zz", std::nullopt, Error::unsupportedScheme},
        {"rtmp://h%2F/live", std::nullopt, Error::unsupportedScheme},
        {"rtmp://[::1/live", std::nullopt, Error::unsupportedScheme},
        {"1rtmp://h/live", std::nullopt, Error::unsupportedScheme},
    };
    for (const auto& c : cases) {
        const auto parsed = StreamEndpoint::parse(c.url);
        if (c.endpoint) {
            // ASSERT leaves the test at once, since dereferencing an empty result on the next line
            // would be undefined.
            ASSERT_TRUE(parsed.has_value()) << c.url;
            EXPECT_EQ(*parsed, *c.endpoint) << c.url;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.url;
            EXPECT_EQ(parsed.error(), c.error) << c.url;
        }
    }
    // Both addresses below also stand in the table, so a parse failure would have ended the test
    // before these unchecked dereferences. The redacted form cuts the app at the question mark,
    // which leaves nothing after the slash for ?token=1, while tcUrl keeps the query. Both write
    // the port out even when it is the default.
    const auto query = StreamEndpoint::parse("rtmp://h?token=1");
    EXPECT_EQ(query->redacted(), "rtmp://h:1935/");
    const auto live = StreamEndpoint::parse("rtmp://h/live?a=b");
    EXPECT_EQ(live->tcUrl(), "rtmp://h:1935/live?a=b");
    EXPECT_EQ(live->redacted(), "rtmp://h:1935/live");
}

TEST(StreamServiceTests, ServicesResolveToTLSEndpointsAndRoundTripTheirRawTexts) {
    const auto youtube = StreamEndpoint::parse(*ingestAddress(StreamService::youtube));
    ASSERT_TRUE(youtube);
    // The extra parentheses keep the preprocessor from splitting the braced list into separate
    // macro arguments at its commas.
    EXPECT_EQ(*youtube, (StreamEndpoint{true, "a.rtmps.youtube.com", 443, "live2"}));
    const auto twitch = StreamEndpoint::parse(*ingestAddress(StreamService::twitch));
    ASSERT_TRUE(twitch);
    EXPECT_EQ(*twitch,
              (StreamEndpoint{true, "ingest.global-contribute.live-video.net", 443, "app"}));
    // A custom service has no built-in address, so callers must check before dereferencing as the
    // lines above do for the other two.
    EXPECT_FALSE(ingestAddress(StreamService::custom));
    for (const auto service : allStreamServices) {
        EXPECT_EQ(streamServiceFromRaw(rawValue(service)), service);
    }
    // Raw texts match by exact case, and an unknown or empty text gives no service instead of a
    // default.
    EXPECT_FALSE(streamServiceFromRaw("YouTube"));
    EXPECT_FALSE(streamServiceFromRaw(""));
}

TEST(StreamPresetTests, PresetsCarryTheirParametersAndDecodeLeniently) {
    struct Case {
        StreamPreset preset;
        const char* raw;
        int width, height;
        std::int64_t bitrate;
    };
    const Case cases[] = {{StreamPreset::p1080_30, "1080p30", 1920, 1080, 4'500'000},
                          {StreamPreset::p720_30, "720p30", 1280, 720, 3'000'000},
                          {StreamPreset::p720_30_light, "720p30-light", 1280, 720, 1'500'000}};
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.preset), c.raw);
        EXPECT_EQ(streamPresetFromRaw(c.raw), c.preset);
        EXPECT_EQ(decodeStreamPreset(nlohmann::json(c.raw)), c.preset);
        // The presets differ only in size and bitrate; 30.0 and 128000 are the same for all three.
        const auto m = streamMetadata(c.preset);
        EXPECT_EQ(m, (StreamMetadata{c.width, c.height, 30.0, c.bitrate, 128000})) << c.raw;
    }
    EXPECT_FALSE(streamPresetFromRaw("720p30-Light"));
    // The same misspelt text that streamPresetFromRaw rejects decodes to p1080_30, and so does
    // JSON of the wrong type, such as a number.
    EXPECT_EQ(decodeStreamPreset(nlohmann::json("720p30-Light")), StreamPreset::p1080_30);
    EXPECT_EQ(decodeStreamPreset(nlohmann::json(42)), StreamPreset::p1080_30);
    EXPECT_EQ(streamAudioSourceFromRaw("program"), StreamAudioSource::program);
    EXPECT_EQ(streamAudioSourceFromRaw("silence"), StreamAudioSource::silence);
    EXPECT_FALSE(streamAudioSourceFromRaw("Program"));
}

TEST(StreamSettingsTests, SettingsLoadWithFallbacksAndSaveAllThreeKeys) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    // With nothing stored yet, each field takes its fallback.
    EXPECT_EQ(StreamSettings::load(defaults),
              (StreamSettings{StreamService::youtube, "", StreamPreset::p1080_30}));

    defaults.setString(StreamSettings::serviceKey, "Custom");
    defaults.setString(StreamSettings::urlKey, " rtmp://h/live ");
    defaults.setString(StreamSettings::presetKey, "720p30-light");
    // Each key falls back on its own: "Custom" has the wrong case and becomes youtube, while the
    // valid preset beside it still loads. The address comes back with its spaces, as loading does
    // not trim it.
    EXPECT_EQ(
        StreamSettings::load(defaults),
        (StreamSettings{StreamService::youtube, " rtmp://h/live ", StreamPreset::p720_30_light}));
    defaults.setString(StreamSettings::serviceKey, "custom");
    defaults.setString(StreamSettings::presetKey, "720p30-Light");
    EXPECT_EQ(StreamSettings::load(defaults),
              (StreamSettings{StreamService::custom, " rtmp://h/live ", StreamPreset::p1080_30}));

    const StreamSettings saved{StreamService::twitch, "rtmp://x/y ", StreamPreset::p720_30};
    saved.save(defaults);
    // The stored texts are read directly, because a load after a save would also pass if both
    // sides shared the same wrong key or spelling.
    EXPECT_EQ(defaults.string(StreamSettings::serviceKey), "twitch");
    EXPECT_EQ(defaults.string(StreamSettings::urlKey), "rtmp://x/y ");
    EXPECT_EQ(defaults.string(StreamSettings::presetKey), "720p30");
    EXPECT_EQ(StreamSettings::load(defaults), saved);
}

TEST(StreamDiagnosticsTests, SummariesShowTheStateAndScrubAddresses) {
    StreamDiagnostics live;
    live.state = State::live(State::Date{});
    live.scheme = "rtmps";
    live.host = "ingest.example";
    live.width = 1920;
    live.height = 1080;
    live.fps = 30;
    live.bitrateKbps = 4512;
    live.frames = 300;
    live.droppedFrames = 2;
    live.audioSource = StreamAudioSource::program;
    live.uptimeSeconds = 3723;
    live.reconnects = 1;
    // 3723 seconds are 1 hour (3600), 2 minutes (120) and 3 seconds, hence 01:02:03.
    EXPECT_EQ(live.summary(),
              "live · ingest.example (rtmps) · 1920x1080@30 · 4512 kbps · 300 frames · 2 dropped "
              "· audio: program · up 01:02:03 · reconnects 1");

    StreamDiagnostics connecting;
    connecting.state = State::connecting();
    connecting.host = "only-host";
    connecting.uptimeSeconds = -5;
    // The host is left out because no scheme is set with it, and the negative uptime is shown as
    // zero.
    EXPECT_EQ(connecting.summary(),
              "connecting · 0x0@0 · 0 kbps · 0 frames · 0 dropped · audio: silence · up "
              "00:00:00 · reconnects 0");
    StreamDiagnostics reconnecting;
    reconnecting.state = State::reconnecting(2);
    reconnecting.uptimeSeconds = 360000;
    EXPECT_TRUE(reconnecting.summary().starts_with("reconnecting (2) · 0x0@0"));
    // Hours are not wrapped into days: 360000 / 3600 gives 100, which takes a third digit.
    EXPECT_NE(reconnecting.summary().find("up 100:00:00"), std::string::npos);

    // A word containing :// is replaced whole by (url), so a key in its path never reaches the
    // summary. Runs of spaces shrink to one and a blank reason leaves just the prefix. A colon or
    // a double slash alone does not count as an address, and a tab is kept as it is.
    const std::map<std::string, std::string> failures{
        {"", "failed · "},
        {"   ", "failed · "},
        {"refused  rtmps://h/app/key  now", "failed · refused (url) now"},
        {"a:b c//d", "failed · a:b c//d"},
        {"x\ty", "failed · x\ty"},
    };
    for (const auto& [reason, summary] : failures) {
        // The copy keeps all the live figures, which shows that a failed summary ignores
        // everything except the reason.
        StreamDiagnostics failed = live;
        failed.state = State::failed(reason);
        EXPECT_EQ(failed.summary(), summary) << reason;
    }
    StreamDiagnostics off = live;
    off.state = State::off();
    EXPECT_EQ(off.summary(), "off");
    EXPECT_EQ(StreamDiagnostics::off().summary(), "off");
    StreamDiagnostics later = live;
    later.state = State::live(State::Date{} + std::chrono::seconds(1));
    // Only the start time inside the state differs, so equality must take it into account.
    EXPECT_NE(later, live);
}

TEST(StreamClockTests, TimestampsStartAtZeroNeverGoBackAndFollowTheWrap) {
    double now = 100;
    StreamClock clock([&] { return now; });
    now = 105;
    // Until start() is called the clock reads zero, although 5 seconds have passed since it was
    // built. The later readings count from start() at 105, not from 100.
    EXPECT_EQ(clock.nowMs(), 0u);
    clock.start();
    now = 105.25;
    EXPECT_EQ(clock.nowMs(), 250u);
    now = 105.245;  // the host clock steps back 5 ms
    EXPECT_EQ(clock.nowMs(), 250u);
    // Fractions are cut off, not rounded: 250.9 ms stays 250, and 251.9 ms below gives 251.
    now = 105.2509;
    EXPECT_EQ(clock.nowMs(), 250u);
    now = 105.2519;
    EXPECT_EQ(clock.nowMs(), 251u);
    now = 99;  // before the start
    EXPECT_EQ(clock.nowMs(), 251u);
    // Just below 2^32 ms, then just past it: the wrapped value counts as newer.
    now = 105 + 4294967.290;
    // This leap from 251 exceeds half the 32-bit range, so a signed 32-bit difference would come
    // out as -257 and wrongly look like a step back.
    EXPECT_EQ(clock.nowMs(), 4294967290u);
    now = 105 + 4294967.300;
    // 4294967300 ms less 2^32 (4294967296) leaves 4.
    EXPECT_EQ(clock.nowMs(), 4u);
}

TEST(DevStreamOverrideTests, TheOverrideNeedsAnAddressAKeyOrAutostart) {
    const auto read = [](std::map<std::string, std::string> vars) {
        // The lookup is passed in, so the cases depend on the map alone and not on variables set
        // on the machine running the tests.
        return DevStreamOverride::read([vars](const char* name) -> std::optional<std::string> {
            const auto found = vars.find(name);
            // Wrapping the string in std::optional gives both branches a common type; nullopt and
            // a plain string have none.
            return found == vars.end() ? std::nullopt : std::optional(found->second);
        });
    };
    EXPECT_FALSE(read({}));
    EXPECT_FALSE(read({{"LUMETRA_STREAM_PRESET", "720p30"}}));
    // Variables set to an empty text count as absent.
    EXPECT_FALSE(read({{"LUMETRA_DEV_STREAM_URL", ""}, {"LUMETRA_DEV_STREAM_KEY", ""}}));
    // Autostart takes "1", as in the full case below, but not "true".
    EXPECT_FALSE(read({{"LUMETRA_DEV_STREAM_AUTOSTART", "true"}}));
    const auto full = read({{"LUMETRA_DEV_STREAM_URL", "rtmp://h/live"},
                            {"LUMETRA_DEV_STREAM_KEY", " k "},
                            {"LUMETRA_DEV_STREAM_AUTOSTART", "1"},
                            {"LUMETRA_STREAM_PRESET", "720p30"}});
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (DevStreamOverride{"rtmp://h/live", " k ", true, StreamPreset::p720_30}));
    // An unknown preset is dropped without a fallback to p1080_30 and does not spoil the override,
    // which the key alone is enough to create.
    const auto keyOnly = read({{"LUMETRA_DEV_STREAM_KEY", "k"}, {"LUMETRA_STREAM_PRESET", "4k"}});
    ASSERT_TRUE(keyOnly);
    EXPECT_EQ(*keyOnly, (DevStreamOverride{std::nullopt, "k", false, std::nullopt}));
}

}  // namespace
}  // namespace lumetra
