/*
 * Drives the audio input code against a private PulseAudio server: null sinks stand in for
 * devices, and sound played into a sink is read back from its monitor source. The fixture starts
 * the server before a test body runs, and the tests change it with pactl, paplay or a crash.
 * Results arrive through a ManualMainQueue, so they appear only while a test pumps that queue. The
 * usual sequence is therefore to start something, pump until a condition holds or time runs out,
 * then check state.
 */
#include "Audio/AudioBeatEngine.h"
#include "Audio/ProgramAudioEngine.h"
#include "FakeAudioCapture.h"
#include "Platform/Audio/AudioInputDevices.h"
#include "Platform/Audio/PulseAudioHardwareAccess.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "PulseAudioTestServer.h"
#include "SyntheticAudio.h"
#include "TestSupport/ChildProcess.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/wait.h>

namespace lumetra {
namespace {

using namespace std::chrono_literals;

// Real audio runs on real time: the manual queue's virtual clock follows it in small steps.
bool pumpUntil(ManualMainQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    // The steady clock keeps the deadline and the measured steps unaffected by changes to the
    // system time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        // Advancing by the measured gap, not by a fixed 5 ms, keeps virtual time level with real
        // time when a sleep overruns. It comes before done(), so work that fell due in this step
        // can already satisfy the condition.
        queue.advance(std::chrono::duration<double>(now - last).count());
        last = now;
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool hasDevice(const std::vector<AudioInputDevices::DeviceInfo>& devices, const std::string& uid) {
    return std::ranges::any_of(devices, [&](const auto& device) { return device.uid == uid; });
}

class PulseAudioCaptureTests : public ::testing::Test {
protected:
    // The server is a fixture member, so its constructor has finished and failure() is settled
    // here. Skipping in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!server.failure().empty()) {
            GTEST_SKIP() << "no PulseAudio server for this test: " << server.failure();
        }
    }

    std::vector<AudioInputDevices::DeviceInfo> listDevices(
        AudioInputDevices::HardwareAccess& access) {
        // The optional tells "no answer yet" from "answered with no devices". On a timeout the
        // expectation fails and the caller gets an empty list. EXPECT is needed here because
        // gtest's ASSERT macros only work in functions that return void.
        std::optional<std::vector<AudioInputDevices::DeviceInfo>> devices;
        AudioInputDevices::inputDevices([&](auto list) { devices = std::move(list); }, access,
                                        queue);
        EXPECT_TRUE(pumpUntil(
            queue, [&] { return devices.has_value(); }, 5s));
        return devices.value_or(std::vector<AudioInputDevices::DeviceInfo>{});
    }

    // Constructed first and destroyed last of the two, so the server outlives the queue. Engines
    // and observers are locals of the test bodies and are gone before either member.
    testing::PulseAudioTestServer server;
    ManualMainQueue queue;
};

TEST_F(PulseAudioCaptureTests, DeviceListShowsMonitorsAndReportsRemoval) {
    auto access = makePulseAudioHardwareAccess();
    EXPECT_TRUE(hasDevice(listDevices(*access), "lumetra_test.monitor"));

    int changes = 0;
    // Held by pointer so that the test can end the observation midway while access and the queue
    // live on.
    auto observer =
        std::make_unique<AudioInputDevices::ChangeObserver>([&] { ++changes; }, *access, queue);
    std::string moduleIndex;
    ASSERT_EQ(server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=extra"},
                         &moduleIndex),
              0);
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return changes > 0; }, 5s));
    EXPECT_TRUE(hasDevice(listDevices(*access), "extra.monitor"));

    // Cleared before the unload, so that the next wait needs a fresh report and is not met by the
    // count from the load.
    changes = 0;
    // pactl prints the new module's index with a line end, which must not reach the next command:
    // for "7\n" the last other character is at 0, so erasing from 1 leaves "7".
    moduleIndex.erase(moduleIndex.find_last_not_of("\n") + 1);
    ASSERT_EQ(server.run("/usr/bin/pactl", {"unload-module", moduleIndex}), 0);
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return changes > 0; }, 5s));
    const auto after = listDevices(*access);
    EXPECT_FALSE(hasDevice(after, "extra.monitor"));
    EXPECT_TRUE(hasDevice(after, "lumetra_test.monitor"));

    // Released: no further calls.
    observer.reset();
    changes = 0;
    ASSERT_EQ(server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=late"}),
              0);
    // The condition never holds, so this pumps for the full 300 ms and gives a stray report time
    // to arrive. The false result is expected and ignored.
    pumpUntil(
        queue, [] { return false; }, 300ms);
    EXPECT_EQ(changes, 0);
}

TEST_F(PulseAudioCaptureTests, PlayedClickTrackMovesTheTempoClockThroughRealCapture) {
    // At 128 bpm clicks are 60 / 128 = 0.46875 s apart. Starting at 0.25 s, 19 of them fit into
    // the 9 seconds.
    testing::TempDir files;
    testing::writeWav(files / "clicks.wav", testing::clickTrack(128, 9), 48000);

    ClockBus clock;
    auto engine =
        AudioBeatEngine::create({&queue, systemMonotonicClock(), systemWallClock(), &clock});
    engine->currentDeviceUID = "lumetra_test.monitor";
    engine->start();
    // Waiting for the end of starting, then asserting isRunning, separates a start that failed
    // from one that is merely slow.
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return !engine->isStarting(); }, 5s));
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->sampleRate(), 48000);

    const pid_t player = server.launch("/usr/bin/paplay",
                                       {"--device=lumetra_test", (files / "clicks.wav").string()});
    ASSERT_GT(player, 0);
    // Until the track has played out: the tempo has settled by its end.
    bool played = false;
    pumpUntil(
        queue,
        [&] {
            int status = 0;
            // waitpid yields the player's pid just once, when it reaps it. The flag holds that
            // result, and the short circuit keeps a reaped pid from being waited for again.
            played = played || ::waitpid(player, &status, WNOHANG) == player;
            return played;
        },
        15s);
    // The player outlasted the 15 s: wait here so that it does not remain as a child of the test
    // process.
    if (!played) {
        testing::waitProcess(player);
    }
    ASSERT_EQ(clock.source(), ClockBus::Source::audio)
        << "bpm " << engine->bpm() << " confidence " << engine->confidence();
    EXPECT_NEAR(clock.bpm(), 128, 2);
    EXPECT_TRUE(clock.playing());
    EXPECT_GT(engine->beatCount(), 4);
    EXPECT_TRUE(engine->latestAudioFrame());
    engine->stop();
    EXPECT_FALSE(engine->latestAudioFrame());
}

TEST_F(PulseAudioCaptureTests, ProgramAudioCapturesMetersAndMonitorsThroughTheServer) {
    // The monitor plays on a sink of its own, so it does not feed back into the capture.
    ASSERT_EQ(
        server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=speakers"}), 0);
    ASSERT_EQ(server.run("/usr/bin/pactl", {"set-default-sink", "speakers"}), 0);
    testing::TempDir files;
    testing::writeWav(files / "tone.wav", testing::sine(440, 0.5, 3), 48000);

    auto engine = ProgramAudioEngine::create(0.5, &queue);
    engine->currentDeviceUID = "lumetra_test.monitor";
    // Atomic, so that the consumer may update them from a thread other than the one pumping the
    // queue.
    std::atomic<int> buffers = 0;
    std::atomic<bool> wellFormed = true;
    engine->setBufferConsumer([&](const ProgramAudioBuffer& buffer, double) {
        ++buffers;
        // The file is mono, yet buffers must arrive as stereo, with 1 to 1024 frames. One bad
        // buffer clears the flag for good, and the test checks it at the end.
        if (buffer.channels() != 2 || buffer.frames() == 0 || buffer.frames() > 1024) {
            wellFormed = false;
        }
    });
    engine->start();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return !engine->isStarting(); }, 5s));
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->currentTapFormat(), (AudioCaptureFormat{2, 48000}));

    const pid_t player =
        server.launch("/usr/bin/paplay", {"--device=lumetra_test", (files / "tone.wav").string()});
    ASSERT_GT(player, 0);
    // A 0.5 sine at gain 0.5 meters about 0.177, shown as 4 x that.
    const bool metered = pumpUntil(
        queue, [&] { return std::abs(engine->level() - 0.707) < 0.05; }, 8s);
    // Listed while the engine still runs, because the monitor's playback stream has to exist to
    // show up. The checks wait until the player has been reaped, so a failed one leaves no child
    // behind.
    std::string inputs;
    server.run("/usr/bin/pactl", {"list", "sink-inputs"}, &inputs);
    testing::waitProcess(player);
    EXPECT_TRUE(metered) << "level " << engine->level();
    // At no more than 1024 frames each, 21 buffers cover at most about 0.45 s at 48 kHz, well
    // within the 3 s tone.
    EXPECT_GT(buffers.load(), 20);
    EXPECT_TRUE(wellFormed.load());
    EXPECT_NE(inputs.find("Lumetra monitor"), std::string::npos);
    engine->stop();
    EXPECT_EQ(engine->level(), 0);
}

TEST_F(PulseAudioCaptureTests, CaptureOnTheDefaultInputFollowsANewDefault) {
    ASSERT_EQ(server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=other"}),
              0);
    // No device is chosen, which leaves the engine on the server's default source.
    auto engine = AudioBeatEngine::create({&queue, systemMonotonicClock(), systemWallClock()});
    engine->start();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return engine->isRunning(); }, 5s));
    // The engine is already running, so isRunning alone could not show that it moved. A changed
    // generation proves a new start.
    const auto generation = engine->startGeneration();

    ASSERT_EQ(server.run("/usr/bin/pactl", {"set-default-source", "other.monitor"}), 0);
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return engine->startGeneration() != generation && engine->isRunning(); }, 5s));
    // The capture now reads the new default: its source output names that source's index.
    std::string sources;
    server.run("/usr/bin/pactl", {"list", "short", "sources"}, &sources);
    // The short list separates its fields with tabs. Including both tabs matches the whole name
    // field and not part of a longer name.
    const auto nameAt = sources.find("\tother.monitor\t");
    ASSERT_NE(nameAt, std::string::npos);
    // The index is the text between the line's start and that tab: "2" in "2\tother.monitor\t". On
    // the first line there is no earlier newline, so the text starts at 0.
    const auto lineStart = sources.rfind('\n', nameAt);
    const std::string index =
        sources.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                       nameAt - (lineStart == std::string::npos ? 0 : lineStart + 1));
    std::string outputs;
    server.run("/usr/bin/pactl", {"list", "source-outputs"}, &outputs);
    // The newline ends the number, so that index 2 does not match "Source: 21".
    EXPECT_NE(outputs.find("Source: " + index + "\n"), std::string::npos) << outputs;
    engine->stop();
}

TEST_F(PulseAudioCaptureTests, CaptureAndDeviceChangesComeBackAfterTheServerRestarts) {
    auto access = makePulseAudioHardwareAccess();
    int changes = 0;
    // Declared after access, so it is destroyed before the access object it was given.
    AudioInputDevices::ChangeObserver observer([&] { ++changes; }, *access, queue);
    ASSERT_TRUE(hasDevice(listDevices(*access), "lumetra_test.monitor"));
    auto engine = AudioBeatEngine::create({&queue, systemMonotonicClock(), systemWallClock()});
    engine->currentDeviceUID = "lumetra_test.monitor";
    engine->start();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return engine->isRunning(); }, 5s));

    server.crash();
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return !engine->isRunning(); }, 5s));
    EXPECT_TRUE(engine->isStarting());  // it keeps trying
    // Keeps the queue going for 300 ms with no server, so that the engine has to get through an
    // outage and not just a brief gap.
    pumpUntil(
        queue, [] { return false; }, 300ms);
    ASSERT_TRUE(server.restart()) << server.failure();

    // Capture runs again, and reads what plays.
    ASSERT_TRUE(pumpUntil(
        queue, [&] { return engine->isRunning(); }, 15s));
    testing::TempDir files;
    testing::writeWav(files / "tone.wav", testing::sine(440, 0.5, 2), 48000);
    const pid_t player =
        server.launch("/usr/bin/paplay", {"--device=lumetra_test", (files / "tone.wav").string()});
    ASSERT_GT(player, 0);
    const bool heard = pumpUntil(
        queue,
        [&] {
            // The frame is empty until one is available, hence the test before its level is read.
            // The level has to come from the tone, as an idle null sink's monitor delivers
            // silence.
            const auto frame = engine->latestAudioFrame();
            return frame && frame->level > 0.1;
        },
        8s);
    testing::waitProcess(player);
    EXPECT_TRUE(heard);

    // The device list is watched again on the new connection.
    ASSERT_TRUE(hasDevice(listDevices(*access), "lumetra_test.monitor"));
    // Runs callbacks still queued from the reconnection before the count is cleared, so that they
    // are not taken for the report of the new sink.
    queue.runUntilIdle();
    changes = 0;
    ASSERT_EQ(server.run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=later"}),
              0);
    EXPECT_TRUE(pumpUntil(
        queue, [&] { return changes > 0; }, 5s));
    engine->stop();
}

}  // namespace
}  // namespace lumetra
