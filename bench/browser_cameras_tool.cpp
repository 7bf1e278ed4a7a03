// Browser cameras through the front and a real Janus into the receiver, for a while: one to four
// headless Chromium pages publish their fake camera at 1280 × 720 and 30 frames a second; the
// room client subscribes each, its sink hands the newest frame to the receiver on this program's
// main queue. Printed per camera: the receive rate (median of the whole seconds), the latency of
// the first frame after its publication, this program's CPU per camera (the room client, the
// decoders and the intake: the application's share), the main thread's milliseconds a second
// spent on the camera's intake, and Janus's CPU per camera; then the targets.
//
// Runs in a network namespace of its own (Janus offers no loopback candidates), as the browser
// camera tests do. Environment: LUMETRA_BENCH_PAGES (1 to 4, default 4), LUMETRA_BENCH_SECONDS
// (default 60; a short look: 10). Needs /usr/bin/chromium, /usr/bin/janus and python3.

#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Room/CameraPageServer.h"
#include "Room/FrontRoomClient.h"
#include "Room/FrontRoomClientTestSupport.h"
#include "Room/FrontTestHarness.h"
#include "Room/JanusTestServer.h"
#include "Room/LiveKitReceiver.h"
#include "Room/RoomFrameSink.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Result;

constexpr const char* reportVariable = "LUMETRA_BENCH_REPORT_FILE";

// Publishes the fake camera at 1280 × 720, 30 frames a second.
constexpr const char* page = R"(<!doctype html><html><body>
<script src="lumetra-room.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: false,
    video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } } });
  const room = new LumetraRoom({ wsUrl: params.get("ws"), token: params.get("token") });
  await room.connect();
  await room.publish(stream.getVideoTracks()[0], {});
})();
</script></body></html>)";

int setting(const char* name, int fallback, int low, int high) {
    const char* text = std::getenv(name);
    return text ? std::clamp(std::atoi(text), low, high) : fallback;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// User and system time of another process, from /proc; 0 when it cannot be read.
double otherProcessCPUSeconds(pid_t pid) {
    const std::string text = testing::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Camera {
    std::string identity;
    std::unique_ptr<testing::ChildProgram> browser;
    std::shared_ptr<RoomFrameSink> sink;
    std::shared_ptr<RemoteVideoTrack> track;
    Clock::time_point published;
    std::optional<Clock::time_point> firstFrame;
    std::vector<Clock::time_point> frames;
    double intakeSeconds = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(BrowserCamerasBench, PagesPublishIntoTheReceiver) {
    const int pageCount = setting("LUMETRA_BENCH_PAGES", 4, 1, 4);
    const int runSeconds = setting("LUMETRA_BENCH_SECONDS", 60, 3, 600);
    if (std::getenv(testing::networkNamespaceVariable) == nullptr) {
        // The inner run writes its figures to a file; its output shows only on a failure.
        testing::TempDir outer;
        const auto report = outer / "report.txt";
        ::setenv(reportVariable, report.c_str(), 1);
        testing::runInsideNetworkNamespace(runSeconds + 90.0);
        std::cout << testing::readText(report) << std::flush;
        return;
    }
    if (!testing::makeNetworkInterface()) {
        GTEST_SKIP() << testing::noNetworkInterface;
    }
    if (const auto missing = testing::CameraPageServer::missingProgram(); !missing.empty()) {
        GTEST_SKIP() << missing << " is not installed";
    }
    if (!testing::JanusTestServer::installed()) {
        GTEST_SKIP() << "janus is not installed";
    }

    testing::JanusTestServer janus;
    const auto failure = janus.start();
    ASSERT_TRUE(failure.empty()) << failure;
    std::atomic<bool> linkUp{false};
    auto link = std::make_shared<JanusMediaLink>();
    link->onReady = [&] { linkUp = true; };
    auto front = std::make_unique<testing::Front>(link);
    link->connect(janus.access);
    ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 5));

    testing::TempDir folder;
    testing::CameraPageServer pages(folder.path(), page);
    ASSERT_TRUE(janus.pumpUntil([&] { return pages.settled(); }, 10)) << pages.requests();
    ASSERT_TRUE(pages.running()) << pages.requests();

    // The receiver on a main queue of this program's, run in step with real time below.
    auto main = std::make_shared<ManualMainQueue>();
    EventLog events;
    PairedDevicesStore::Configuration configuration;
    configuration.directory = folder / "store";
    configuration.health = PersistenceHealth::create(main);
    configuration.mainQueue = main;
    auto receiver = LiveKitReceiver::make(PairedDevicesStore::make(configuration), main,
                                          main->clock(), &events);

    auto delegate = std::make_shared<testing::RecordingDelegate>();
    auto client = std::make_unique<FrontRoomClient>();
    client->setDelegate(delegate);
    Result connected;
    client->connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                    front->receiverToken(), {}, connected.completion());
    const auto outcome = connected.get(10);
    ASSERT_TRUE(outcome && *outcome);

    std::mutex lock;
    std::vector<Camera> cameras(static_cast<std::size_t>(pageCount));
    auto pump = [&](double forSeconds, const std::function<bool()>& done) {
        const auto start = Clock::now();
        auto last = start;
        while (!(done && done()) && seconds(start, Clock::now()) < forSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            main->advance(seconds(last, now));
            janus.queue->advance(seconds(last, now));
            last = now;
        }
    };
    for (int i = 0; i < pageCount; ++i) {
        auto& camera = cameras[std::size_t(i)];
        camera.identity = "camera-" + std::to_string(i + 1);
        const std::string url =
            pages.pageURL(front->port(), front->guestToken(camera.identity));
        camera.browser = std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(folder / ("profile-" + camera.identity), url),
            folder.path() / ".");
        // The main queue runs meanwhile, so that the cameras already subscribed keep their
        // intake and their first frames' times.
        std::optional<std::string> event;
        pump(20, [&] {
            event = delegate->await("published " + camera.identity + " ", 0);
            return event.has_value();
        });
        ASSERT_TRUE(event) << camera.identity << " never published";
        camera.published = Clock::now();
        const std::string sid = event->substr(event->rfind(' ') + 1);

        // The receiver takes the camera's frames as from any subscribed camera.
        receiver->subscribedVideoTrackIdentities.insert(camera.identity);
        auto identities = receiver->connectedIdentities();
        identities.insert(camera.identity);
        receiver->setConnectedIdentities(identities);
        const std::size_t index = std::size_t(i);
        camera.sink = std::make_shared<RoomFrameSink>([&, index](auto item) {
            main->post([&, index, item = std::move(item)] {
                const double start = threadCPUSeconds();
                item();
                std::lock_guard guard(lock);
                cameras[index].intakeSeconds += threadCPUSeconds() - start;
            });
        });
        if (i == 0) {
            camera.sink->setRole(RoomFrameSink::Role::program);
        }
        camera.sink->mailbox().setOnFrame([&, index](Image image) {
            auto& shown = cameras[index];
            receiver->receiveFrame(image, shown.identity);
            const auto now = Clock::now();
            std::lock_guard guard(lock);
            if (!shown.firstFrame) {
                shown.firstFrame = now;
            }
            shown.frames.push_back(now);
        });
        Result subscribed;
        client->setSubscribed(sid, true, subscribed.completion());
        std::optional<std::expected<void, RoomClientError>> done;
        pump(15, [&] {
            done = subscribed.get(0);
            return done.has_value();
        });
        ASSERT_TRUE(done && *done) << camera.identity << " was not subscribed";
        camera.track = delegate->track(sid);
        ASSERT_TRUE(camera.track);
        camera.track->addRenderer(camera.sink);
    }
    // Every camera's first frame, then the measured run.
    pump(15, [&] {
        std::lock_guard guard(lock);
        return std::all_of(cameras.begin(), cameras.end(),
                           [](const Camera& c) { return c.firstFrame.has_value(); });
    });
    // The first camera is on program, as the receiver puts it there; the others are shown by
    // no picture.
    receiver->setCameraProgram({cameras.front().identity}, cameras.front().identity);
    const auto runStart = Clock::now();
    const double appBefore = processCPUSeconds();
    const pid_t janusPID = janus.manager->state().pid;
    const double janusBefore = otherProcessCPUSeconds(janusPID);
    {
        std::lock_guard guard(lock);
        for (auto& camera : cameras) {
            camera.intakeSeconds = 0;
        }
    }
    pump(runSeconds, nullptr);
    const auto runEnd = Clock::now();
    const double window = seconds(runStart, runEnd);
    const double appShare = (processCPUSeconds() - appBefore) / window / pageCount;
    const double janusShare = (otherProcessCPUSeconds(janusPID) - janusBefore) / window / pageCount;

    std::unique_lock reading(lock);
    const auto& program = receiver->activeCameraIdentities();
    std::string text;
    const auto print = [&](const char* format, auto... values) {
        char line[256];
        std::snprintf(line, sizeof line, format, values...);
        text += line;
    };
    print("\n%d pages for %.0f s (app %.1f %% of a core per camera, Janus %.1f %%)\n", pageCount,
          window, appShare * 100, janusShare * 100);
    print("%-10s %8s %11s %12s %9s\n", "camera", "fps", "first (ms)", "intake ms/s", "program");
    bool ratesMet = true;
    bool intakeMet = true;
    for (const auto& camera : cameras) {
        std::vector<double> perSecond;
        for (int s = 0; s < int(window); ++s) {
            const auto from = runStart + std::chrono::seconds(s);
            const auto to = from + std::chrono::seconds(1);
            perSecond.push_back(double(
                std::count_if(camera.frames.begin(), camera.frames.end(),
                              [&](const Clock::time_point t) { return t >= from && t < to; })));
        }
        const double fps = median(perSecond);
        const double first =
            camera.firstFrame ? seconds(camera.published, *camera.firstFrame) * 1000 : -1;
        const double intake = camera.intakeSeconds * 1000 / window;
        const bool onProgram =
            std::find(program.begin(), program.end(), camera.identity) != program.end();
        print("%-10s %8.1f %11.0f %12.3f %9s\n", camera.identity.c_str(), fps, first, intake,
              onProgram ? "yes" : "no");
        ratesMet = ratesMet && fps >= 29;
        intakeMet = intakeMet && (onProgram || intake < 1);
    }
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    print("\nTargets:\n  median 29 fps or more per camera: %s\n", verdict(ratesMet));
    print("  at most 10 %% of one core per 720p30 camera in the application: %.1f %%, %s\n",
          appShare * 100, verdict(appShare <= 0.10));
    print("  intake under 1 ms a second for a camera no picture shows: %s\n", verdict(intakeMet));
    std::ofstream(std::getenv(reportVariable) ? std::getenv(reportVariable) : "/dev/stdout")
        << text;
    reading.unlock();

    for (auto& camera : cameras) {
        if (camera.track) {
            camera.track->removeRenderer(camera.sink);
        }
        camera.browser.reset();
    }
    cameras.clear();
    client.reset();
    main->runUntilIdle();
    front.reset();
    link->stop();
    janus.stop();
}

}  // namespace
}  // namespace lumetra
