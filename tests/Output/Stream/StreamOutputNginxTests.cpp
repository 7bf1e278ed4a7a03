// The stream front end with its real session, encoders and publisher against a private nginx
// with the RTMP module on a free loopback port; the recording is read back with ffprobe.
#include "Output/Stream/StreamOutput.h"

#include "Audio/ProgramAudioEngine.h"
#include "Audio/PulseAudioTestServer.h"
#include "Audio/SyntheticAudio.h"
#include "Audio/WavFile.h"
#include "NginxTestServer.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestCertificates.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "UI/Output/StreamChipModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>

#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <thread>

namespace lumetra {
namespace {

using namespace std::chrono_literals;
using Kind = StreamPublisherState::Kind;

// The tests search log lines, files and user-facing texts for this string, and nginx names the
// recording after it, so it must be a value that nothing else would contain by chance.
const std::string streamKey = "front-end-key-51c2";

// Owns everything the output's environment points at. The environment's closures capture this, so
// a harness must stay where it was built. Members are destroyed in reverse order, which releases
// output before the queue, the defaults and the directory.
struct LiveHarness {
    struct Options {
        TLSTrust trust;
        // Real time on the monotonic clock, as program audio capture times are; otherwise a
        // stream clock that moves by the ticks alone.
        bool realTime = false;
    };

    ManualMainQueue queue;
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    StreamKeyStore keys{dir / "data"};
    bool realTime = false;
    // The stream clock in seconds when realTime is off. feed() is what moves it, by 1/60 a tick,
    // so waiting in pumpUntil() takes no stream time.
    double now = 100;
    std::shared_ptr<StreamOutput> output;
    std::int64_t tick = 0;
    // The moment up to which the queue's clock has been advanced; pump() adds just the time that
    // has passed since then.
    std::chrono::steady_clock::time_point lastPump = std::chrono::steady_clock::now();

    LiveHarness(std::uint16_t port, StreamPreset preset)
        : LiveHarness("rtmp://127.0.0.1:" + std::to_string(port) + "/live", preset, {}) {}

    LiveHarness(const std::string& address, StreamPreset preset, Options options)
        : realTime(options.realTime) {
        queue.adoptCurrentThread();
        StreamOutput::Environment env;
        env.defaults = &defaults;
        env.keyStore = keys;
        if (realTime) {
            env.clock = systemMonotonicClock();
        } else {
            env.clock = [this] { return now; };
        }
        env.makePublisher = StreamOutput::defaultPublisherFactory(std::move(options.trust));
        env.scheduleStats = [this](double interval, std::function<void()> run) {
            // The canceller returned below goes into a std::function, which needs a copyable
            // target. Holding the handle through a shared pointer meets that, and every copy of
            // the canceller cancels the same timer.
            auto timer =
                std::make_shared<TimerHandle>(queue.scheduleRepeating(interval, std::move(run)));
            return std::function<void()>([timer] { timer->cancel(); });
        };
        // Work posted from other threads waits in the manual queue until pump() runs it on the
        // test's thread, so the state does not change between two pumps.
        env.post = [this](std::function<void()> work) { queue.post(std::move(work)); };
        output = StreamOutput::make(std::move(env));
        output->setSettings({StreamService::custom, address, preset});
        EXPECT_TRUE(keys.save(streamKey));
    }

    // Runs the main queue's work; in real time its clock follows.
    void pump() {
        // With a tick-driven stream clock the queue's clock is not advanced here, so timers do not
        // come due and the statistics have to be refreshed by hand.
        if (realTime) {
            const auto at = std::chrono::steady_clock::now();
            queue.advance(std::chrono::duration<double>(at - lastPump).count());
            lastPump = at;
        }
        queue.runUntilIdle();
    }

    // Runs the main queue until done, in real time.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        // The deadline is real time in both modes, because nginx and the network are real even
        // when the stream clock is not. The condition is tested after each pump, so it sees the
        // work that pump has just run.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Compares the kind alone, so any reconnect attempt matches Kind::reconnecting. A state that
    // is entered and left within a single pump goes unnoticed.
    bool waitFor(Kind kind, double seconds = 10) {
        return pumpUntil([&] { return output->state().kind() == kind; }, seconds);
    }

    // Offers frames at 60 ticks a second of stream time (in real time: paced).
    void feed(int ticks, const ProgramFrame& frame) {
        // Each due time is derived from the previous one and not from the moment of waking, so a
        // late tick is caught up and delays do not add up. 60 steps of 16,667 microseconds make
        // 1.00002 s.
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i) {
            if (realTime) {
                due += std::chrono::microseconds(16'667);
                std::this_thread::sleep_until(due);
            } else {
                now += 1.0 / 60;
            }
            ++tick;
            // Ticks on the virtual clock come faster than frames can be encoded, so this waits for
            // a place while three are pending, or frames would be dropped. wantsFrame() is also
            // false for a tick that is simply not due; with fewer than three pending the loop then
            // ends and feed() turns the tick down.
            while (!realTime && !output->wantsFrame(tick) && output->pendingVideoFrames() >= 3) {
                std::this_thread::sleep_for(1ms);
            }
            output->feed(tick, frame);
            pump();
        }
        // Waits until the session has worked through what was offered, so that counters read
        // afterwards include it. There is no session once the stream has failed or been stopped.
        if (const auto& session = output->session()) {
            session->drain();
        }
    }

    // Nothing this stream's owner wrote holds the key, but its one file: not a log line, the
    // defaults, another file of the data folder, the diagnostics or the chip.
    void expectKeyNowhereElse(const testing::LogCapture& log) const {
        for (const auto& entry : log.entries()) {
            EXPECT_EQ(entry.message.find(streamKey), std::string::npos) << entry.message;
        }
        for (const auto& file : std::filesystem::recursive_directory_iterator(dir.path())) {
            // The constructor saved the key to this file itself, so searching it would make the
            // check fail for every stream.
            if (!file.is_regular_file() || file.path() == keys.file()) {
                continue;
            }
            std::ifstream in(file.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(text.find(streamKey), std::string::npos) << file.path();
        }
        EXPECT_EQ(output->diagnostics().summary().find(streamKey), std::string::npos);
        const StreamChipModel chip(output->state(), output->stats(), output->diagnostics().host);
        EXPECT_EQ(chip.tooltip.find(streamKey), std::string::npos);
        EXPECT_EQ(output->state().reason().find(streamKey), std::string::npos);
    }
};

// Makes an opaque picture in which red rises from left to right and green from top to bottom. At
// width 640, column 320 gets 320 * 255 / 640 = 127 and the last column 254.
ProgramFrame bars(int w, int h) {
    auto buffer = *PixelBuffer::make(w, h, PixelFormat::rgba);
    for (int y = 0; y < h; ++y) {
        // Rows are found through the stride, since a row may take more bytes than w * 4.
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

// This is a macro because ASSERT_TRUE returns from the function it stands in. Inside a helper
// function it would leave just the helper, and the test would run on without a server.
#define START_NGINX(server) ASSERT_TRUE((server).start()) << "nginx: " << (server).failure()

TEST(StreamOutputNginxTests, GoesLiveAt1080p30WithSilenceAndStopEndsThePublish) {
    testing::LogCapture log;
    testing::NginxTestServer nginx;
    START_NGINX(nginx);
    LiveHarness h(nginx.rtmpPort(), StreamPreset::p1080_30);
    ASSERT_TRUE(h.output->start());
    EXPECT_EQ(h.output->state(), StreamPublisherState::connecting());
    const auto frame = bars(640, 360);
    // Frames have to come before the wait: the publisher is made once the encoder has produced its
    // first parameter sets, and waitFor() feeds nothing.
    h.feed(8, frame);
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    h.feed(60, frame);
    h.output->refreshStats();
    EXPECT_EQ(h.output->stats().audioSource, StreamAudioSource::silence);
    // Every second tick is taken at 30 frames a second, so 8 + 60 ticks give about 34 frames; the
    // bound leaves some margin.
    EXPECT_GT(h.output->stats().frames, 20);
    EXPECT_EQ(h.output->diagnostics().host, "127.0.0.1");
    h.output->stop();
    EXPECT_EQ(h.output->stats(), StreamStats{});
    // The recording is read after nginx has logged that the publisher left, not while it may still
    // be writing.
    ASSERT_TRUE(nginx.waitForLog("disconnect")) << nginx.errorLog();
    testing::expectProgramStream1080p30(nginx.recording(streamKey));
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
    // Nothing is pumped between the wait and this line, so the state is still the one the wait
    // saw. Further pumping with the server down could raise the attempt number.
    EXPECT_EQ(h.output->state(), StreamPublisherState::reconnecting(1));
    // A reconnecting stream keeps its session, so the host is still known, unlike after a failure.
    EXPECT_EQ(h.output->diagnostics().host, "127.0.0.1");
    ASSERT_TRUE(nginx.restart()) << nginx.failure();
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    // The reconnect count comes with a refresh of the statistics and not with the state change, so
    // it has to be fetched before it is checked.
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
    // This harness has its own data folder but saves the same key, so both ask nginx for the same
    // stream name.
    LiveHarness second(nginx.rtmpPort(), StreamPreset::p720_30_light);
    ASSERT_TRUE(second.output->start());
    second.feed(8, frame);
    // A refused name ends the stream instead of starting a reconnect: the reason stays in the
    // state, while the session and the host are gone.
    ASSERT_TRUE(second.waitFor(Kind::failed)) << nginx.errorLog();
    EXPECT_NE(second.output->state().reason().find("NetStream.Publish.BadName"), std::string::npos);
    EXPECT_FALSE(second.output->session());
    EXPECT_FALSE(second.output->diagnostics().host);
    first.output->stop();
}

// The recording's sound, decoded to 48 kHz mono floats.
std::vector<float> decodedSound(const std::filesystem::path& recording,
                                const std::filesystem::path& out) {
    // Raw f32le output has no header, so the file is nothing but samples. A failure gives an empty
    // vector, which the caller meets as too few windows, because ASSERT macros cannot be used in a
    // function that returns a value.
    const auto result = testing::runProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", recording.string(), "-vn", "-ac", "1", "-ar",
                            "48000", "-f", "f32le", out.string()});
    if (result.status != 0) {
        ADD_FAILURE() << "ffmpeg: " << result.errors;
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The integer division leaves out an incomplete sample at the end. Copying the bytes as they
    // are relies on a little-endian machine.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// For a pure tone the level is tone / sqrt(2): an amplitude of 0.5 gives 0.354. Other sound in the
// window raises the level above that.
struct SoundWindow {
    double level = 0;  // root mean square
    double tone = 0;   // the amplitude at the tone's frequency
};

// 100 ms windows: the level and the amplitude of frequency in each.
std::vector<SoundWindow> soundWindows(const std::vector<float>& samples, double frequency) {
    // 4800 samples are 100 ms at 48 kHz, which holds 100 whole cycles of a 1000 Hz tone, so the
    // sums below are exact for it. Samples after the last full window are left out.
    constexpr std::size_t length = 4800;
    std::vector<SoundWindow> windows;
    for (std::size_t start = 0; start + length <= samples.size(); start += length) {
        double sum = 0;
        double re = 0;
        double im = 0;
        for (std::size_t n = 0; n < length; ++n) {
            const double x = samples[start + n];
            // Summing against both cosine and sine makes the result independent of where in its
            // cycle the tone starts. An amplitude of 0.5 gives a combined sum of 0.5 * 4800 / 2 =
            // 1200, which the scaling below turns back into 0.5.
            const double phase = 2 * std::numbers::pi * frequency * double(n) / 48000;
            sum += x * x;
            re += x * std::cos(phase);
            im += x * std::sin(phase);
        }
        windows.push_back(
            {std::sqrt(sum / length), 2 * std::sqrt(re * re + im * im) / double(length)});
    }
    return windows;
}

class StreamOutputProgramSoundTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp() keeps the test body from running, so a machine without PulseAudio
        // reports a skip and not a failure.
        if (!pulse.failure().empty()) {
            GTEST_SKIP() << "no PulseAudio server for this test: " << pulse.failure();
        }
    }
    testing::PulseAudioTestServer pulse;
};

TEST_F(StreamOutputProgramSoundTests, TheCapturedToneGoesOutAndSilenceFollowsWhenCaptureStops) {
    testing::LogCapture log;
    // The engine's monitor plays on a sink of its own, so it does not feed back into capture.
    ASSERT_EQ(
        pulse.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=speakers"}), 0);
    // The player names its sink explicitly, so this default does not redirect the tone.
    ASSERT_EQ(pulse.run("/usr/bin/pactl", {"set-default-sink", "speakers"}), 0);
    testing::TempDir files;
    constexpr double toneHz = 1000;
    testing::writeWav(files / "tone.wav", testing::sine(toneHz, 0.5, 12), 48000);
    testing::NginxTestServer nginx;
    START_NGINX(nginx);
    LiveHarness h("rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/live",
                  StreamPreset::p720_30_light, {.realTime = true});

    // The engine gets the harness's queue, so its main-queue work runs when the harness pumps.
    // Being declared after h, it is destroyed before that queue.
    auto engine = ProgramAudioEngine::create(0.5, &h.queue);
    engine->currentDeviceUID = "lumetra_test.monitor";
    engine->setBufferConsumer(
        StreamOutput::programAudioTap(h.output, [e = engine.get()] { return e->tapSampleRate(); }));
    h.output->isProgramAudioRunning = [e = engine.get()] { return e->isRunning(); };
    engine->start();
    // Starting finishes in later queue work, so isRunning() means something only after the engine
    // has left its starting phase.
    ASSERT_TRUE(h.pumpUntil([&] { return !engine->isStarting(); }, 5));
    ASSERT_TRUE(engine->isRunning());
    const pid_t player =
        pulse.launch("/usr/bin/paplay", {"--device=lumetra_test", (files / "tone.wav").string()});
    ASSERT_GT(player, 0);
    // A 0.5 sine meters about 0.177, shown as 4 x that: the tone is coming in.
    ASSERT_TRUE(h.pumpUntil([&] { return std::abs(engine->level() - 0.707) < 0.05; }, 8))
        << "level " << engine->level();

    ASSERT_TRUE(h.output->start());
    const auto frame = bars(320, 180);
    h.feed(10, frame);
    ASSERT_TRUE(h.waitFor(Kind::live)) << nginx.errorLog();
    h.feed(150, frame);  // 2.5 s of the tone
    h.output->refreshStats();
    EXPECT_EQ(h.output->stats().audioSource, StreamAudioSource::program);
    EXPECT_NE(h.output->diagnostics().summary().find("audio: program"), std::string::npos)
        << h.output->diagnostics().summary();

    // The player keeps running, so the change of source below comes from the engine no longer
    // running and not from a tone that has ended.
    engine->stop();
    h.feed(90, frame);  // 1.5 s with no program audio
    h.output->refreshStats();
    EXPECT_EQ(h.output->stats().audioSource, StreamAudioSource::silence);
    EXPECT_NE(h.output->diagnostics().summary().find("audio: silence"), std::string::npos)
        << h.output->diagnostics().summary();
    // This has to come before stop(), while the state, statistics and diagnostics still describe a
    // running stream.
    h.expectKeyNowhereElse(log);
    h.output->stop();
    ::kill(player, SIGKILL);
    ::waitpid(player, nullptr, 0);
    ASSERT_TRUE(nginx.waitForLog("disconnect")) << nginx.errorLog();

    const auto samples = decodedSound(nginx.recording(streamKey), files / "sound.raw");
    const auto windows = soundWindows(samples, toneHz);
    // Collects level/tone for each window, such as 0.353/0.500, so a failed check shows how the
    // whole recording sounded.
    std::string shape;
    for (const auto& window : windows) {
        shape += " " + std::to_string(window.level).substr(0, 5) + "/" +
                 std::to_string(window.tone).substr(0, 5);
    }
    // About 250 ticks were fed, some 4 s or 40 windows. The minimum also keeps windows.size() - 10
    // below from wrapping around, as the size is unsigned.
    ASSERT_GE(windows.size(), 30u) << samples.size() << " samples:" << shape;
    // The tone: a stretch of windows carrying it at its level (a 0.5 sine: 0.354 RMS), all of
    // their sound at its frequency.
    int toneWindows = 0;
    for (const auto& window : windows) {
        // A window the tone fills half has tone 0.25 and is left out by the first condition. The
        // second rejects windows in which something besides the tone sounds.
        if (window.tone > 0.3 && std::abs(window.level - window.tone / std::sqrt(2.0)) < 0.05) {
            ++toneWindows;
        }
    }
    // 2.5 s of tone make about 25 windows, so ten may be lost to the beginning and the changeover.
    EXPECT_GE(toneWindows, 15) << "of " << windows.size();
    // Then silence: the last second carries nothing.
    for (std::size_t i = windows.size() - 10; i < windows.size(); ++i) {
        // The 90 ticks after the engine stopped make about 15 windows, so the last ten lie clear
        // of the changeover.
        EXPECT_LT(windows[i].level, 0.001) << "window " << i << " of " << windows.size();
    }
}

// nginx terminating TLS with the certificate serve gives, and a stream to rtmps://localhost
// on it that trusts the test's authority, started and offered a few frames.
struct TLSFront {
    // Must be declared before nginx, whose initializer already passes the authority to serve.
    testing::TestAuthority authority;
    testing::NginxTestServer nginx;
    // Null until start() has brought nginx up, so chip() and *h may be used only after that.
    // Declared after nginx, the harness is destroyed while the server object still exists.
    std::unique_ptr<LiveHarness> h;
    ProgramFrame frame = bars(320, 180);

    explicit TLSFront(
        const std::function<testing::TestCertificate(const testing::TestAuthority&)>& serve)
        : nginx([&] {
              const auto served = serve(authority);
              return testing::NginxTestServer::TLS{served.certificatePEM, served.keyPEM};
          }()) {}

    bool start() {
        if (!nginx.start()) {
            return false;
        }
        // The client trusts the same root in every case, so whether the connection is accepted
        // depends on the certificate that serve returned.
        h = std::make_unique<LiveHarness>(
            "rtmps://localhost:" + std::to_string(nginx.tlsPort()) + "/live",
            StreamPreset::p720_30_light,
            LiveHarness::Options{.trust = {{authority.root().certificatePEM}}});
        if (!h->output->start()) {
            return false;
        }
        h->feed(8, frame);
        // True means that the stream was started and offered frames, not that it is live; the
        // tests wait for the state they expect.
        return true;
    }
    StreamChipModel chip() const {
        return {h->output->state(), h->output->stats(), h->output->diagnostics().host};
    }
};

TEST(StreamOutputNginxTests, RTMPSGoesLiveThroughATLSFrontTrustedByItsAuthority) {
    testing::LogCapture log;
    TLSFront front(
        [](const testing::TestAuthority& authority) { return authority.issue("localhost"); });
    ASSERT_TRUE(front.start()) << "nginx: " << front.nginx.failure();
    auto& h = *front.h;
    ASSERT_TRUE(h.waitFor(Kind::live)) << front.nginx.errorLog();
    EXPECT_EQ(h.output->diagnostics().scheme, "rtmps");
    EXPECT_EQ(front.chip().text, "LIVE");
    EXPECT_EQ(front.chip().tint, StreamChipModel::Tint::red);
    h.feed(60, front.frame);
    h.output->refreshStats();
    EXPECT_GT(h.output->stats().frames, 20);
    h.expectKeyNowhereElse(log);
    h.output->stop();
    ASSERT_TRUE(front.nginx.waitForLog("disconnect")) << front.nginx.errorLog();
    const auto streams = testing::probeStreams(front.nginx.recording(streamKey));
    // One video and one audio stream: the silence sent without program audio still makes a track.
    ASSERT_EQ(streams.size(), 2u) << streams.dump();
    for (const auto& stream : streams) {
        if (stream["codec_type"] == "video") {
            // The size is the preset's, although the frames fed are 320 x 180.
            EXPECT_EQ(stream["width"], 1280);
            EXPECT_EQ(stream["height"], 720);
        }
    }
}

TEST(StreamOutputNginxTests, RTMPSToAnUntrustedCertificateNeverSendsTheKeyAndKeepsReconnecting) {
    testing::LogCapture log;
    TLSFront front(
        [](const testing::TestAuthority&) { return testing::selfSignedCertificate("localhost"); });
    ASSERT_TRUE(front.start()) << "nginx: " << front.nginx.failure();
    auto& h = *front.h;
    // A certificate that fails the check is handled like a lost connection, so the stream tries
    // again instead of failing.
    ASSERT_TRUE(h.waitFor(Kind::reconnecting)) << front.nginx.errorLog();
    EXPECT_EQ(h.output->state(), StreamPublisherState::reconnecting(1));
    // The chip's text stays the same while reconnecting; the amber tint is what tells it from a
    // stream on air.
    EXPECT_EQ(front.chip().text, "LIVE");
    EXPECT_EQ(front.chip().tint, StreamChipModel::Tint::amber);
    EXPECT_NE(front.chip().tooltip.find("reconnecting to localhost"), std::string::npos)
        << front.chip().tooltip;
    h.expectKeyNowhereElse(log);
    h.output->stop();
    // The RTMP side never saw a client: no connect, so no key.
    EXPECT_TRUE(front.nginx.logLines("client connected").empty()) << front.nginx.errorLog();
    EXPECT_EQ(front.nginx.errorLog().find(streamKey), std::string::npos);
}

}  // namespace
}  // namespace lumetra
