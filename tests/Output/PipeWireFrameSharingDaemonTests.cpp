/*
 * Runs the frame sharing output against a real PipeWire daemon and a real consumer. A fixture
 * starts pipewire and wireplumber in a private runtime folder and points this process's
 * environment there, so its own PipeWire clients and the child programs meet in the same place.
 * One test feeds a gradient while GStreamer records ten frames, then checks the recorded bytes and
 * the node's removal. The other points the environment at an empty folder and expects the server
 * start to fail. In both, the environment has to be set before sharing is switched on, and it is
 * put back afterwards.
 */
#include "Output/PipeWireFrameSharing.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/PrivateBus.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Waits for a real peer, polling (step runs between looks); false when the deadline passes.
template <typename F, typename Step>
bool pollUntil(F done, double seconds, Step step) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // The condition is looked at before the clock, so one that already holds succeeds even with no
    // time left, and after each step and sleep it gets another look before the deadline counts.
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A private pipewire and wireplumber on a private session bus, in a runtime folder of their
// own that this process's PipeWire clients use too.
class PrivatePipeWire {
public:
    // An early return leaves a usable object with missing_ set. The destructor still runs and
    // undoes just what was done: saved_ holds only variables already saved, and processes never
    // started keep a pid of -1.
    PrivatePipeWire() {
        for (const char* program : {"pipewire", "wireplumber", "gst-launch-1.0", "pw-cli"}) {
            if (!onPath(program)) {
                missing_ = std::string(program) + " is not installed";
                return;
            }
        }
        if (!bus_.ready()) {
            missing_ = "dbus-daemon could not start a private bus";
            return;
        }
        ::chmod(runtime_.path().c_str(), 0700);
        saveEnv("PIPEWIRE_RUNTIME_DIR");
        saveEnv("XDG_RUNTIME_DIR");
        saveEnv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("PIPEWIRE_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        // Taken after the setenv calls, so that the children start with the private folder and
        // bus.
        const auto env = testing::environmentWithout({});
        pipewire_ = testing::spawnProcess("/usr/bin/pipewire", {}, env,
                                          (runtime_ / "pipewire.log").string());
        // The socket file shows that the daemon can be reached. wireplumber is its client and is
        // started only after that.
        const bool up = pollUntil([&] { return fs::exists(runtime_ / "pipewire-0"); }, 5, [] {});
        if (!up) {
            missing_ = "pipewire did not start";
            return;
        }
        wireplumber_ = testing::spawnProcess("/usr/bin/wireplumber", {}, env,
                                             (runtime_ / "wireplumber.log").string());
    }
    ~PrivatePipeWire() {
        // The client goes first, then the daemon it is connected to.
        for (pid_t pid : {wireplumber_, pipewire_}) {
            // A pid of -1 must never reach kill, which would then signal every process this user
            // may signal.
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                if (!testing::waitProcessFor(pid, 3)) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
        for (const auto& [name, value] : saved_) {
            // A variable that was unset before is removed again, not left behind as an empty
            // string.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Why the test cannot run; empty when it can.
    const std::string& missing() const { return missing_; }
    const testing::TempDir& runtime() const { return runtime_; }

private:
    void saveEnv(const char* name) {
        // The value is copied at once, because a later setenv may invalidate the pointer that
        // getenv returned.
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Declared before bus_, so the folder is destroyed after the bus; the destructor body has
    // dealt with the daemons by then.
    testing::TempDir runtime_;
    testing::PrivateBus bus_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
    std::string missing_;
};

// Red grows by 4 per column and green by 7 per row. At 64 x 36 they reach 252 and 245 without
// wrapping, so each pixel has its own colour and a shifted, cropped or channel-swapped picture
// shows up.
ProgramFrame gradientFrame(int w, int h) {
    auto buffer = PixelBuffer::make(w, h, PixelFormat::rgba);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer->data() + y * buffer->stride();
        for (int x = 0; x < w; ++x) {
            const std::uint8_t px[4] = {std::uint8_t(x * 4), std::uint8_t(y * 7), 90, 255};
            std::memcpy(row + 4 * x, px, 4);
        }
    }
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(*buffer));
    frame.extent = {0, 0, double(w), double(h)};
    return frame;
}

// The quotes make the match exact, so a longer name containing this one does not count. Only the
// output is looked at: whatever the reason the name is absent, the node counts as not listed.
bool nodeListed(const std::string& name) {
    const auto run = testing::runProgram("pw-cli", {"ls", "Node"});
    return run.output.find("\"" + name + "\"") != std::string::npos;
}

TEST(PipeWireFrameSharingDaemon, AConsumerReadsTheProgramFramesAsBGRx) {
    PrivatePipeWire daemon;
    if (!daemon.missing().empty()) {
        GTEST_SKIP() << daemon.missing();
    }
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    ManualMainQueue queue;
    queue.adoptCurrentThread();
    constexpr int w = 64;
    constexpr int h = 36;
    PipeWireFrameSharing syphon(defaults, "Lumetra Program", queue.clock(),
                                PipeWireFrameSharing::pipeWireServer(), queue);
    syphon.setEnabled(true);
    ASSERT_TRUE(syphon.hasServer());
    ASSERT_TRUE(pollUntil([] { return nodeListed("Lumetra Program"); }, 5, [] {}));
    const ProgramFrame frame = gradientFrame(w, h);
    std::int64_t tick = 0;
    // Every call takes a new tick, since a tick that was already fed is not published again.
    const auto feed = [&] { syphon.feed(++tick, frame); };
    // The first frames offer the size; without a consumer nothing is published.
    for (int i = 0; i < 20; ++i) {
        feed();
    }
    EXPECT_EQ(syphon.publishedFrameCount(), 0);
    EXPECT_FALSE(syphon.isReceiving());

    const auto out = dir / "frames.raw";
    // The consumer finds the node by its name and ends by itself after ten buffers, which is what
    // the wait below relies on.
    const pid_t consumer = testing::spawnProcess(
        "/usr/bin/gst-launch-1.0",
        {"-q", "pipewiresrc", "target-object=Lumetra Program", "num-buffers=10", "!",
         "video/x-raw,format=BGRx", "!", "filesink", "location=" + out.string()},
        testing::environmentWithout({}), (dir / "gst.log").string());
    ASSERT_GT(consumer, 0);
    bool received = false;
    const bool finished = pollUntil(
        [&] {
            int status = 0;
            // WNOHANG gives 0 while the consumer runs and its pid once it has ended. That call
            // also reaps it, so it must not be waited for again on this path.
            return ::waitpid(consumer, &status, WNOHANG) == consumer;
        },
        15,
        [&] {
            feed();
            // Remembered as soon as it is seen, because the consumer may be gone again by the time
            // the polling ends.
            received = received || syphon.isReceiving();
        });
    if (!finished) {
        ::kill(consumer, SIGKILL);
        testing::waitProcess(consumer);
    }
    ASSERT_TRUE(finished) << "the consumer did not finish: " << [&] {
        std::ifstream log(dir / "gst.log");
        return std::string((std::istreambuf_iterator<char>(log)), {});
    }();
    EXPECT_TRUE(received);
    EXPECT_GT(syphon.publishedFrameCount(), 0);

    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Ten tightly packed frames of 64 x 36 x 4 = 9216 bytes, 92160 in all.
    ASSERT_EQ(bytes.size(), std::size_t(10 * w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Skips nine frames to read the last one. Its pixel at (1, 1) must be 90, 7, 4 in
            // blue, green, red order; the fourth byte carries no picture data in BGRx and is not
            // compared.
            const auto* px = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 9 * w * h * 4 +
                             (y * w + x) * 4;
            ASSERT_EQ(px[0], 90);
            ASSERT_EQ(px[1], std::uint8_t(y * 7));
            ASSERT_EQ(px[2], std::uint8_t(x * 4));
        }
    }
    // The consumer left: receiving ends.
    EXPECT_TRUE(pollUntil([&] { return !syphon.isReceiving(); }, 5, feed));

    // Switching off removes the node once the grace has passed.
    syphon.setEnabled(false);
    // The stop waits on the manual queue, so the node cannot go before the queue is advanced.
    EXPECT_TRUE(nodeListed("Lumetra Program"));
    queue.advance(0.2);
    EXPECT_TRUE(pollUntil([] { return !nodeListed("Lumetra Program"); }, 5, [] {}));
}

TEST(PipeWireFrameSharingDaemon, NoDaemonGivesNoServer) {
    testing::TempDir runtime;
    const char* saved = std::getenv("PIPEWIRE_RUNTIME_DIR");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("PIPEWIRE_RUNTIME_DIR", runtime.path().c_str(), 1);
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    ManualMainQueue queue;
    queue.adoptCurrentThread();
    PipeWireFrameSharing syphon(defaults, "Lumetra Program", queue.clock(),
                                PipeWireFrameSharing::pipeWireServer(), queue);
    syphon.setEnabled(true);
    // The empty folder holds no socket to connect to. The setting stays on even though the start
    // failed, and the summary says both.
    EXPECT_EQ(syphon.diagnostics().summary(), "on · server failed to start");
    if (previous) {
        ::setenv("PIPEWIRE_RUNTIME_DIR", previous->c_str(), 1);
    } else {
        ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace lumetra
