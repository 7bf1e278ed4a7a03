// The stream front end with its real session, encoders and publisher against a private nginx
// with the RTMP module on a free loopback port; the recording is read back with ffprobe.
#include "Output/Stream/StreamOutput.h"

#include "NginxTestServer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using Kind = StreamPublisherState::Kind;

const std::string streamKey = "front-end-key-51c2";

struct LiveHarness {
    ManualMainQueue queue;
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    StreamKeyStore keys{dir / "data"};
    double now = 100;
    std::shared_ptr<StreamOutput> output;
    std::int64_t tick = 0;

    LiveHarness(std::uint16_t port, StreamPreset preset) {
        queue.adoptCurrentThread();
        StreamOutput::Environment env;
        env.defaults = &defaults;
        env.keyStore = keys;
        env.clock = [this] { return now; };
        env.scheduleStats = [this](double interval, std::function<void()> run) {
            auto timer =
                std::make_shared<TimerHandle>(queue.scheduleRepeating(interval, std::move(run)));
            return std::function<void()>([timer] { timer->cancel(); });
        };
        env.post = [this](std::function<void()> work) { queue.post(std::move(work)); };
        output = StreamOutput::make(std::move(env));
        output->setSettings(
            {StreamService::custom, "rtmp://127.0.0.1:" + std::to_string(port) + "/live", preset});
        EXPECT_TRUE(keys.save(streamKey));
    }

    // Runs the main queue until the state is of that kind, in real time.
    bool waitFor(Kind kind, double seconds = 10) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            queue.runUntilIdle();
            if (output->state().kind() == kind) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Offers frames at 60 ticks a second of stream time.
    void feed(int ticks, const ProgramFrame& frame) {
        for (int i = 0; i < ticks; ++i) {
            now += 1.0 / 60;
            ++tick;
            while (!output->wantsFrame(tick) && output->pendingVideoFrames() >= 3) {
                std::this_thread::sleep_for(1ms);
            }
            output->feed(tick, frame);
            queue.runUntilIdle();
        }
        output->session()->drain();
    }
};

ProgramFrame bars(int w, int h) {
    auto buffer = *PixelBuffer::make(w, h, PixelFormat::rgba);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer.data() + std::size_t(y) * std::size_t(buffer.stride());
        for (int x = 0; x < w; ++x) {
            row[x * 4] = std::uint8_t(x * 255 / w);
            row[x * 4 + 1] = std::uint8_t(y * 255 / h);
            row[x * 4 + 2] = 128;
            row[x * 4 + 3] = 255;
        }
    }
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(buffer));
    frame.extent = {0, 0, double(w), double(h)};
    return frame;
}

nlohmann::json probeStreams(const std::filesystem::path& file) {
    const auto result = testing::runProgram(
        "/usr/bin/ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,profile,width,height,has_b_frames,r_frame_rate,sample_rate,"
         "channels",
         "-of", "json", file.string()});
    if (result.status != 0) {
        return {};
    }
    return nlohmann::json::parse(result.output)["streams"];
}

#define START_NGINX(server) ASSERT_TRUE((server).start()) << "nginx: " << (server).failure()

TEST(StreamOutputNginxTests, GoesLiveAt1080p30WithSilenceAndStopEndsThePublish) {
    testing::LogCapture log;
    testing::NginxTestServer nginx;
    START_NGINX(nginx);
    LiveHarness h(nginx.rtmpPort(), StreamPreset::p1080_30);
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(h.output->state(), StreamPublisherState::connecting());
    const auto frame = bars(640, 360);
    h.feed(8, frame);
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    h.feed(60, frame);
    h.output->refreshStats();
    EXPECT_EQ(h.output->stats().audioSource, StreamAudioSource::silence);
    EXPECT_GT(h.output->stats().frames, 20);
    EXPECT_EQ(h.output->diagnostics().host, "127.0.0.1");
    h.output->stop();
    EXPECT_EQ(h.output->stats(), StreamStats{});
    ASSERT_TRUE(nginx.waitForLog("disconnect")) << nginx.errorLog();
    const auto streams = probeStreams(nginx.recording(streamKey));
    ASSERT_EQ(streams.size(), 2u) << streams.dump();
    for (const auto& stream : streams) {
        if (stream["codec_type"] == "video") {
            EXPECT_EQ(stream["codec_name"], "h264");
            EXPECT_EQ(stream["profile"], "High");
            EXPECT_EQ(stream["width"], 1920);
            EXPECT_EQ(stream["height"], 1080);
            EXPECT_EQ(stream["has_b_frames"], 0);
            EXPECT_EQ(stream["r_frame_rate"], "30/1");
        } else {
            EXPECT_EQ(stream["codec_name"], "aac");
            EXPECT_EQ(stream["profile"], "LC");
            EXPECT_EQ(stream["sample_rate"], "48000");
            EXPECT_EQ(stream["channels"], 2);
        }
    }
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(streamKey), std::string::npos) << entry.message;
    }
}

TEST(StreamOutputNginxTests, ALostServerIsRiddenOutAndCountedAsAReconnect) {
    testing::NginxTestServer nginx;
    START_NGINX(nginx);
    LiveHarness h(nginx.rtmpPort(), StreamPreset::p720_30_light);
    ASSERT_TRUE(h.output->start());
    const auto frame = bars(320, 180);
    h.feed(8, frame);
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    nginx.kill();
    ASSERT_TRUE(h.waitFor(Kind::reconnecting));
    EXPECT_EQ(h.output->state(), StreamPublisherState::reconnecting(1));
    EXPECT_EQ(h.output->diagnostics().host, "127.0.0.1");
    ASSERT_TRUE(nginx.restart()) << nginx.failure();
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    h.output->refreshStats();
    EXPECT_EQ(h.output->stats().reconnects, 1);
    h.output->stop();
    EXPECT_TRUE(nginx.waitForLog("disconnect"));
}

TEST(StreamOutputNginxTests, ASecondPublisherOnTheNameFailsTheStream) {
    testing::NginxTestServer nginx;
    START_NGINX(nginx);
    LiveHarness first(nginx.rtmpPort(), StreamPreset::p720_30_light);
    ASSERT_TRUE(first.output->start());
    const auto frame = bars(320, 180);
    first.feed(8, frame);
    ASSERT_TRUE(first.waitFor(Kind::live)) << nginx.errorLog();
    LiveHarness second(nginx.rtmpPort(), StreamPreset::p720_30_light);
    ASSERT_TRUE(second.output->start());
    second.feed(8, frame);
    ASSERT_TRUE(second.waitFor(Kind::failed)) << nginx.errorLog();
    EXPECT_NE(second.output->state().reason().find("NetStream.Publish.BadName"), std::string::npos);
    EXPECT_FALSE(second.output->session());
    EXPECT_FALSE(second.output->diagnostics().host);
    first.output->stop();
}

}  // namespace
}  // namespace lumetra
