// The publisher against a real ingest: nginx with its RTMP module (and its stream module for
// TLS), each test with its own nginx on free loopback ports; what nginx recorded is read back
// with ffprobe.
#include "Output/Stream/RTMPPublisher.h"

#include "NginxTestServer.h"
#include "StreamTestMedia.h"
#include "TestCertificates.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using testing::NginxTestServer;
using testing::StateRecorder;
using testing::TestMedia;
using Kind = StreamPublisherState::Kind;

// The key doubles as the name of nginx's recording and as the text the log checks search for, so
// it has to be a string that would not turn up in a log line for another reason.
const std::string streamKey = "live-key-7f3a9c";
// The two rates feed the publisher's backlog limits: (300,000 + 128,000) / 8 = 53,500 bytes/s, so
// the 8 s at which it gives a connection up are 428,000 bytes.
const StreamMetadata smallStream{TestMedia::width, TestMedia::height, 30, 300'000, 128'000};

const TestMedia& tenSeconds() {
    static const TestMedia media = testing::makeTestMedia(10);
    return media;
}

// The configuration record of the test media (the same for any length: it follows from the
// encoder's settings), from a few frames.
const std::vector<std::uint8_t>& testAvcC() {
    // Kept in a static because this function is the default argument of Publisher's constructor
    // and is called again for each publisher built without a record of its own.
    static const auto avcC = testing::makeTestMedia(0.1).avcC;
    return avcC;
}

// Members die in reverse order, the two recorders before the publisher pointer, so the destructor
// body has to bring the publisher to rest while they still exist.
struct Publisher {
    std::shared_ptr<RTMPPublisher> publisher;
    StateRecorder states;
    testing::LineRecorder lines;

    Publisher(const StreamEndpoint& endpoint, const std::string& key = streamKey,
              TLSTrust trust = {}, const std::vector<std::uint8_t>& avcC = testAvcC()) {
        RTMPPublisher::Environment environment;
        environment.logSink = lines.sink();
        environment.trust = std::move(trust);
        publisher = RTMPPublisher::make(endpoint, key, smallStream, avcC, {0x11, 0x90},
                                        std::move(environment));
        publisher->setOnStateChange(states.handler());
    }
    // drain() waits for the work stop() has set off, so the key check below sees the lines of the
    // shutdown as well; every test that uses this struct gets that check.
    ~Publisher() {
        publisher->stop();
        publisher->drain();
        for (const auto& line : lines.lines()) {
            EXPECT_EQ(line.find(streamKey), std::string::npos) << line;
        }
    }
    // Waits until the connection has reported every byte sent.
    bool waitUntilSent(double seconds = 10) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            publisher->drain();
            // The queue is also empty after a connection was lost, so true says that nothing is
            // waiting, not that the server has it; what arrived is checked in the recording.
            if (publisher->stats().queuedBytes == 0) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

StreamEndpoint rtmp(std::uint16_t port) {
    return {false, "127.0.0.1", port, "live"};
}

// videoTimes and videoKeys are parallel, one entry per packet, with times in seconds. An empty
// errors is the sign that the rest can be used.
struct Probe {
    nlohmann::json streams;
    std::vector<double> videoTimes;
    std::vector<bool> videoKeys;
    std::vector<double> audioTimes;
    std::string errors;
};

Probe probe(const std::filesystem::path& file) {
    const auto result = testing::runProgram(
        "/usr/bin/ffprobe",
        {"-v", "error", "-show_entries",
         "stream=index,codec_type,codec_name,profile,has_b_frames,sample_rate,channels",
         "-show_entries", "packet=stream_index,pts_time,flags", "-of", "json", file.string()});
    Probe out;
    out.errors = result.errors;
    if (result.status != 0) {
        // The status is added so that errors is not empty even when ffprobe failed without a word;
        // the return leaves streams null and the vectors empty.
        out.errors += " (ffprobe status " + std::to_string(result.status) + ")";
        return out;
    }
    const auto json = nlohmann::json::parse(result.output);
    out.streams = json["streams"];
    // -1 matches no stream index: without a video stream each packet ends up in audioTimes.
    int video = -1;
    for (const auto& stream : out.streams) {
        if (stream["codec_type"] == "video") {
            video = stream["index"];
        }
    }
    for (const auto& packet : json["packets"]) {
        const double time = std::stod(packet["pts_time"].get<std::string>());
        if (packet["stream_index"] == video) {
            out.videoTimes.push_back(time);
            out.videoKeys.push_back(packet["flags"].get<std::string>().find('K') !=
                                    std::string::npos);
        } else {
            out.audioTimes.push_back(time);
        }
    }
    return out;
}

// The pointer leads into the probe passed in, so that object must outlive it. A failed probe has
// null streams, over which the loop runs zero times, giving nullptr.
const nlohmann::json* streamOf(const Probe& probe, const std::string& type) {
    for (const auto& stream : probe.streams) {
        if (stream["codec_type"] == type) {
            return &stream;
        }
    }
    return nullptr;
}

// A macro because ASSERT_TRUE returns from the function it stands in: inside a helper it would end
// the helper and let the test go on without a server.
#define START_NGINX(server) ASSERT_TRUE((server).start()) << "nginx: " << (server).failure()

TEST(RTMPPublisherNginxTests, GoesLiveAndNginxRecordsWhatWasSent) {
    testing::LogCapture log;
    NginxTestServer nginx;
    START_NGINX(nginx);
    const TestMedia& media = tenSeconds();
    {
        Publisher p(rtmp(nginx.rtmpPort()));
        p.publisher->start();
        ASSERT_TRUE(p.states.waitFor(Kind::live)) << nginx.errorLog();
        const auto states = p.states.states();
        // Exactly connecting and live: a retry on the way would have added more states.
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0], StreamPublisherState::connecting());
        testing::feed(*p.publisher, media);
        ASSERT_TRUE(p.waitUntilSent());
        EXPECT_EQ(p.publisher->stats().droppedVideoFrames, 0);
        p.publisher->stop();
        // nginx is done with the file only after the client is gone, so the recording is probed
        // after this word has appeared in its log.
        ASSERT_TRUE(nginx.waitForLog("disconnect"));
    }
    const Probe recorded = probe(nginx.recording(streamKey));
    ASSERT_TRUE(recorded.errors.empty()) << recorded.errors;
    const auto* video = streamOf(recorded, "video");
    const auto* audio = streamOf(recorded, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["profile"], "High");
    // Without reordered frames the presentation times rise in sending order, which the gap check
    // and the front and back comparisons below build on.
    EXPECT_EQ((*video)["has_b_frames"], 0);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["profile"], "LC");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    // Every frame arrived, key frames at most 2 s apart from the first on, both tracks where
    // they were sent.
    ASSERT_EQ(recorded.videoTimes.size(), media.video.size());
    ASSERT_TRUE(recorded.videoKeys.front());
    double lastKey = recorded.videoTimes.front();
    for (std::size_t i = 1; i < recorded.videoTimes.size(); ++i) {
        if (recorded.videoKeys[i]) {
            // Times on the wire are whole milliseconds, so a gap of exactly 2 s may read 1 ms
            // longer.
            EXPECT_LE(recorded.videoTimes[i] - lastKey, 2.001);
            lastKey = recorded.videoTimes[i];
        }
    }
    EXPECT_LE(recorded.videoTimes.back() - lastKey, 2.001);
    EXPECT_NEAR(recorded.videoTimes.front(), media.video.front().timestampMs / 1000.0, 0.1);
    EXPECT_NEAR(recorded.videoTimes.back(), media.video.back().timestampMs / 1000.0, 0.1);
    ASSERT_FALSE(recorded.audioTimes.empty());
    EXPECT_NEAR(recorded.audioTimes.front(), media.audio.front().timestampMs / 1000.0, 0.1);
    EXPECT_NEAR(recorded.audioTimes.back(), media.audio.back().timestampMs / 1000.0, 0.1);
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(streamKey), std::string::npos) << entry.message;
    }
}

// Here ffprobe plays the server: with -listen 1 it accepts a connection, reads until it can
// describe the input, prints the encoder tag and exits.
TEST(RTMPPublisherNginxTests, TheEncoderNameReachesAListeningFFprobe) {
    testing::TempDir folder;
    const std::uint16_t port = testing::freeLoopbackPort();
    testing::ChildProgram ffprobe(
        "/usr/bin/ffprobe",
        {"-v", "error", "-listen", "1", "-i",
         "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + streamKey, "-show_entries",
         "format_tags=encoder", "-of", "json"},
        folder.path());
    ASSERT_TRUE(ffprobe.started());
    Publisher p(rtmp(port));
    p.publisher->start();
    // ffprobe may not listen yet: the publisher dials again after its back-off.
    ASSERT_TRUE(p.states.waitFor(Kind::live, 20)) << ffprobe.errors();
    testing::feed(*p.publisher, tenSeconds());
    const auto status = ffprobe.wait(20);
    ASSERT_EQ(status, 0) << ffprobe.errors();
    const auto json = nlohmann::json::parse(ffprobe.output());
    EXPECT_EQ(json["format"]["tags"]["encoder"], "Lumetra/" + RTMPPublisher::appVersion());
}

TEST(RTMPPublisherNginxTests, ASecondPublisherToTheSameNameIsRefused) {
    NginxTestServer nginx;
    START_NGINX(nginx);
    Publisher first(rtmp(nginx.rtmpPort()));
    first.publisher->start();
    ASSERT_TRUE(first.states.waitFor(Kind::live));
    Publisher second(rtmp(nginx.rtmpPort()));
    second.publisher->start();
    ASSERT_TRUE(second.states.waitFor(Kind::failed));
    // A refusal by the server ends in failed, without a redial. The state carries the bare code;
    // the log line adds the server's description in parentheses.
    EXPECT_EQ(second.states.states().back(),
              StreamPublisherState::failed("NetStream.Publish.BadName"));
    EXPECT_TRUE(second.lines.contains("failed: NetStream.Publish.BadName (Already publishing)"));
    EXPECT_EQ(first.publisher->stats().state.kind(), Kind::live);
    EXPECT_EQ(first.states.states().back().kind(), Kind::live);
}

TEST(RTMPPublisherNginxTests, ReconnectsWhenNginxDiesAndComesBack) {
    NginxTestServer nginx;
    START_NGINX(nginx);
    const auto before = testing::makeTestMedia(3);
    const auto later = testing::makeTestMedia(2, 20'000);
    // The publisher keeps the record it was built with; the later frames decode only if their
    // encoder run produced the same one.
    ASSERT_EQ(later.avcC, testAvcC()) << "the same settings give the same parameter sets";
    Publisher p(rtmp(nginx.rtmpPort()));
    p.publisher->start();
    ASSERT_TRUE(p.states.waitFor(Kind::live));
    const auto firstLive = p.states.states().back().since();
    testing::feed(*p.publisher, before);
    ASSERT_TRUE(p.waitUntilSent());
    nginx.kill();
    ASSERT_TRUE(p.states.waitFor(StreamPublisherState::reconnecting(1)));
    ASSERT_TRUE(nginx.restart()) << nginx.failure();
    ASSERT_TRUE(p.states.waitFor(Kind::live)) << nginx.errorLog();
    // A later date proves that this is a new live state and not the one from before the kill.
    EXPECT_GT(p.states.states().back().since(), firstLive);
    EXPECT_EQ(p.publisher->stats().reconnects, 1);
    testing::feed(*p.publisher, later);
    ASSERT_TRUE(p.waitUntilSent());
    p.publisher->stop();
    ASSERT_TRUE(nginx.waitForLog("disconnect"));
    // The new recording starts with both sequence headers: both tracks are known and decode.
    const auto file = nginx.recording(streamKey);
    const Probe recorded = probe(file);
    ASSERT_TRUE(recorded.errors.empty()) << recorded.errors;
    ASSERT_NE(streamOf(recorded, "video"), nullptr);
    ASSERT_NE(streamOf(recorded, "audio"), nullptr);
    EXPECT_EQ(recorded.videoTimes.size(), later.video.size());
    // ffprobe only listed packets; ffmpeg with a null output decodes them, which fails if the
    // parameter sets do not fit.
    const auto decoded = testing::runProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-i", file.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
}

TEST(RTMPPublisherNginxTests, StopUnpublishesBeforeItDisconnects) {
    NginxTestServer nginx;
    START_NGINX(nginx);
    Publisher p(rtmp(nginx.rtmpPort()));
    p.publisher->start();
    ASSERT_TRUE(p.states.waitFor(Kind::live));
    p.publisher->stop();
    // The publisher closes at most 2 s after a stop even when its last send hangs, so nginx must
    // see the end in that time.
    ASSERT_TRUE(nginx.waitForLog("disconnect", 2.0)) << "the connection outlived the stop";
    const std::string log = nginx.errorLog();
    const auto deleted = log.find("deleteStream");
    ASSERT_NE(deleted, std::string::npos) << log;
    // Both words are known to be in the log here; a missing "disconnect" would give npos, the
    // largest value, and pass the comparison.
    EXPECT_LT(deleted, log.find("disconnect")) << log;
    EXPECT_EQ(p.states.states().back(), StreamPublisherState::off());
}

TEST(RTMPPublisherNginxTests, NothingListeningFailsTheConnectionAndBacksOff) {
    Publisher p(rtmp(testing::freeLoopbackPort()));
    p.publisher->start();
    ASSERT_TRUE(p.states.waitFor(StreamPublisherState::reconnecting(1)));
    EXPECT_TRUE(p.lines.contains("lost: connection failed: "));
    // The first back-off is 1 s, spread to between 0.8 and 1.2 s, so the second failure comes well
    // within 5 s.
    ASSERT_TRUE(p.states.waitFor(StreamPublisherState::reconnecting(2), 5));
}

TEST(RTMPPublisherNginxTests, RTMPSGoesLiveWithATrustedCertificate) {
    const testing::TestAuthority authority;
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        const auto certificate = authority.issue(host);
        NginxTestServer nginx(NginxTestServer::TLS{certificate.certificatePEM, certificate.keyPEM});
        START_NGINX(nginx);
        {
            Publisher p({true, host, nginx.tlsPort(), "live"}, streamKey,
                        TLSTrust{{authority.root().certificatePEM}});
            p.publisher->start();
            ASSERT_TRUE(p.states.waitFor(Kind::live)) << host << ": " << p.lines.lines().back();
            testing::feed(*p.publisher, testing::makeTestMedia(1));
            ASSERT_TRUE(p.waitUntilSent());
            p.publisher->stop();
            ASSERT_TRUE(nginx.waitForLog("disconnect"));
        }
        const Probe recorded = probe(nginx.recording(streamKey));
        ASSERT_TRUE(recorded.errors.empty()) << host << ": " << recorded.errors;
        EXPECT_EQ(recorded.videoTimes.size(), 30u) << host;
    }
}

TEST(RTMPPublisherNginxTests, RTMPSRefusesCertificatesItCannotTrust) {
    const testing::TestAuthority authority;
    struct Case {
        const char* name;
        testing::TestCertificate certificate;
    };
    // Each case breaks one condition and keeps the other: the first comes from the given root but
    // names another host, the second names the right host but is signed by itself.
    const Case cases[] = {{"another host name", authority.issue("other.invalid")},
                          {"self-signed", testing::selfSignedCertificate("localhost")}};
    for (const auto& c : cases) {
        NginxTestServer nginx(
            NginxTestServer::TLS{c.certificate.certificatePEM, c.certificate.keyPEM});
        START_NGINX(nginx);
        Publisher p({true, "localhost", nginx.tlsPort(), "live"}, streamKey,
                    TLSTrust{{authority.root().certificatePEM}});
        p.publisher->start();
        // A failed TLS handshake counts as a lost connection, which is retried, and not as the
        // server's refusal, which is final.
        ASSERT_TRUE(p.states.waitFor(StreamPublisherState::reconnecting(1))) << c.name;
        EXPECT_TRUE(p.lines.contains("lost: connection failed: ")) << c.name;
        p.publisher->stop();
        p.publisher->drain();
        // The check fails during the TLS handshake, so the RTMP side must not have seen a client.
        EXPECT_TRUE(nginx.logLines("client connected").empty())
            << c.name << ": " << nginx.errorLog();
    }
}

}  // namespace
}  // namespace lumetra
