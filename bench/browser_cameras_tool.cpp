// Browser cameras through the front and a real Janus into the receiver, for a while: one to four
// headless Chromium pages publish their fake camera at 1280 × 720 and 30 frames a second; the
// room client subscribes each, its sink hands the newest frame to the receiver on this program's
// main queue. Printed per camera: the receive rate (median of the whole seconds), the latency of
// the first frame after its publication, the application's CPU per camera (this program but for
// its own main-thread pump: the room client, the decoders, the front and the intake), the main
// thread's milliseconds a second spent on the camera's intake, and Janus's CPU per camera; then
// this program's CPU by thread and the targets.
//
// With LUMETRA_BENCH_PEER=sdk the pages are phones: the pinned phone SDK in Chromium joins the
// front with a phone's token and publishes its camera at 1280 × 720, 30 frames a second. A first
// run measures the front's CPU per phone while the receiver is in the room but subscribes
// nothing (so every thread of this program but its pump and the room client's signalling is the
// front's: its queue and each phone's data-only peer); a second run subscribes every phone and
// measures as for browsers.
//
// Runs in a network namespace of its own (Janus offers no loopback candidates), as the browser
// camera tests do. Environment: LUMETRA_BENCH_PAGES (1 to 4, default 4), LUMETRA_BENCH_SECONDS
// (default 60 per run; a short look: 10), LUMETRA_BENCH_PEER (browser or sdk). Needs
// /usr/bin/chromium, /usr/bin/janus and python3; the sdk peer needs the SDK's package in
// .cache/sdk.

#include "BrowserCameraPage.h"
#include "Diagnostics/EventLog.h"
#include "MediaServer/JanusTestServer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/CameraPageServer.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/FrontRoomClientTestSupport.h"
#include "Receiver/RoomFrameSink.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/FrontTestHarness.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Result;
using bench::cameraPage;
using bench::reportVariable;
using bench::seconds;
using bench::setting;

// The phone SDK's client, as the phone: joins with a phone's token and publishes its camera.
constexpr const char* phonePage = R"(<!doctype html><html><body>
<script src="livekit-client.umd.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
(async () => {
  const room = new LivekitClient.Room({
    videoCaptureDefaults: { resolution: { width: 1280, height: 720, frameRate: 30 } } });
  await room.connect(params.get("ws"), params.get("token"));
  await room.localParticipant.setCameraEnabled(true);
})();
</script></body></html>)";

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

// User and system time in a /proc stat line (a process's or a thread's); 0 when it cannot be
// read.
double statCPUSeconds(const std::string& text) {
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

double otherProcessCPUSeconds(pid_t pid) {
    return statCPUSeconds(testing::readText("/proc/" + std::to_string(pid) + "/stat"));
}

constexpr const char* pumpKind = "(this tool's main thread)";

// User and system time of each of this process's threads, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<pid_t, ThreadTime> threadTimes() {
    std::map<pid_t, ThreadTime> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string text = testing::readText(entry.path() / "stat");
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        out[pid_t(std::stoi(entry.path().filename().string()))] = {
            text.substr(open + 1, close - open - 1), statCPUSeconds(text)};
    }
    return out;
}

// A thread's kind: its name without the element and pad numbers GStreamer gives
// ("queue3:src" is "queue:src").
std::string threadKind(const std::string& name) {
    std::string kind;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            kind += c;
    }
    return kind;
}

// The CPU of each kind of thread between two readings, in seconds; a thread that ended
// meanwhile is counted under "(ended)" from the process's total.
std::map<std::string, double> threadKindSeconds(const std::map<pid_t, ThreadTime>& before,
                                                const std::map<pid_t, ThreadTime>& after,
                                                double processSeconds, pid_t pump) {
    std::map<std::string, double> out;
    double counted = 0;
    for (const auto& [tid, time] : after) {
        const auto was = before.find(tid);
        const double used = time.seconds - (was == before.end() ? 0 : was->second.seconds);
        out[tid == pump ? pumpKind : threadKind(time.name)] += used;
        counted += used;
    }
    if (processSeconds > counted)
        out["(ended)"] += processSeconds - counted;
    return out;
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
    // The last frame's size.
    int width = 0;
    int height = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One measured stretch: wall time, this process's CPU, its threads' and Janus's.
struct Window {
    double seconds = 0;
    double process = 0;
    double pump = 0;
    double janus = 0;
    std::map<std::string, double> kinds;
};

TEST(BrowserCamerasBench, PagesPublishIntoTheReceiver) {
    const int pageCount = setting("LUMETRA_BENCH_PAGES", 4, 1, 4);
    const int runSeconds = setting("LUMETRA_BENCH_SECONDS", 60, 3, 600);
    const char* peer = std::getenv("LUMETRA_BENCH_PEER");
    const bool phones = peer != nullptr && std::string(peer) == "sdk";
    if (std::getenv(testing::networkNamespaceVariable) == nullptr) {
        // The inner run writes its figures to a file; its output shows only on a failure.
        testing::TempDir outer;
        const auto report = outer / "report.txt";
        ::setenv(reportVariable, report.c_str(), 1);
        testing::runInsideNetworkNamespace((phones ? 2 : 1) * runSeconds + 120.0);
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
    if (const auto missing = testing::CameraPageServer::missingSDK(); phones && missing) {
        GTEST_SKIP() << *missing;
    }

    testing::JanusTestServer janus;
    const auto failure = janus.start();
    ASSERT_TRUE(failure.empty()) << failure;
    std::atomic<bool> linkUp{false};
    auto link = std::make_shared<JanusMediaLink>();
    link->onReady = [&] { linkUp = true; };
    // Phones get their data-only subscriber connection from the front, as in the application.
    auto front = std::make_unique<testing::Front>(link, phones);
    link->connect(janus.access);
    ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 5));

    testing::TempDir folder;
    using PageKind = testing::CameraPageServer::Kind;
    testing::CameraPageServer pages(folder.path(), phones ? phonePage : cameraPage,
                                    phones ? PageKind::phone : PageKind::camera);
    ASSERT_TRUE(pages.problem().empty()) << pages.problem();
    ASSERT_TRUE(janus.pumpUntil([&] { return pages.settled(); }, 10)) << pages.requests();
    ASSERT_TRUE(pages.running()) << pages.requests();

    // The receiver on a main queue of this program's, run in step with real time below.
    auto main = std::make_shared<ManualMainQueue>();
    EventLog events;
    PairedDevicesStore::Configuration configuration;
    configuration.directory = folder / "store";
    configuration.health = PersistenceHealth::create(main);
    configuration.mainQueue = main;
    auto receiver =
        RoomReceiver::make(PairedDevicesStore::make(configuration), main, main->clock(), &events);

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
    std::vector<std::string> trackSids(cameras.size());
    // This thread runs the main queue, Janus's manager and the front's timers in step with real
    // time; what it spends beside the intake is this tool's, not the application's.
    const pid_t pumpThread = pid_t(::gettid());
    auto pump = [&](double forSeconds, const std::function<bool()>& done) {
        const auto start = Clock::now();
        auto last = start;
        while (!(done && done()) && seconds(start, Clock::now()) < forSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            main->advance(seconds(last, now));
            janus.queue->advance(seconds(last, now));
            front->time.advance(seconds(last, now));
            last = now;
        }
    };
    const pid_t janusPID = janus.manager->state().pid;
    auto measure = [&](double forSeconds) {
        Window window;
        const auto threadsBefore = threadTimes();
        const auto start = Clock::now();
        const double processBefore = processCPUSeconds();
        const double janusBefore = otherProcessCPUSeconds(janusPID);
        pump(forSeconds, nullptr);
        window.seconds = seconds(start, Clock::now());
        window.process = processCPUSeconds() - processBefore;
        window.janus = otherProcessCPUSeconds(janusPID) - janusBefore;
        window.kinds = threadKindSeconds(threadsBefore, threadTimes(), window.process, pumpThread);
        window.pump = window.kinds[pumpKind];
        return window;
    };

    // The receiver takes a camera's frames as from any subscribed camera.
    auto subscribe = [&](int i) {
        auto& camera = cameras[std::size_t(i)];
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
            const Rect extent = image.extent();
            receiver->receiveFrame(image, shown.identity);
            const auto now = Clock::now();
            std::lock_guard guard(lock);
            shown.width = int(extent.width);
            shown.height = int(extent.height);
            if (!shown.firstFrame) {
                shown.firstFrame = now;
            }
            shown.frames.push_back(now);
        });
        Result subscribed;
        client->setSubscribed(trackSids[index], true, subscribed.completion());
        std::optional<std::expected<void, RoomClientError>> done;
        pump(15, [&] {
            done = subscribed.get(0);
            return done.has_value();
        });
        ASSERT_TRUE(done && *done) << camera.identity << " was not subscribed";
        camera.track = delegate->track(trackSids[index]);
        ASSERT_TRUE(camera.track);
        camera.track->addRenderer(camera.sink);
    };

    for (int i = 0; i < pageCount; ++i) {
        auto& camera = cameras[std::size_t(i)];
        camera.identity = "camera-" + std::to_string(i + 1);
        const std::string token =
            phones
                ? front->token(camera.identity, RoomAccessToken::phoneGrants("lumetra-room"), 3600)
                : front->guestToken(camera.identity);
        camera.browser = std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(folder / ("profile-" + camera.identity),
                                       pages.pageURL(front->port(), token)),
            folder.path() / ".");
        // The main queue runs meanwhile, so that the cameras already subscribed keep their
        // intake and their first frames' times.
        std::optional<std::string> event;
        pump(30, [&] {
            event = delegate->await("published " + camera.identity + " ", 0);
            return event.has_value();
        });
        ASSERT_TRUE(event) << camera.identity << " never published";
        camera.published = Clock::now();
        trackSids[std::size_t(i)] = event->substr(event->rfind(' ') + 1);
        if (!phones) {
            subscribe(i);
            if (HasFatalFailure())
                return;
        }
    }

    std::string text;
    const auto print = [&](const char* format, auto... values) {
        char line[256];
        std::snprintf(line, sizeof line, format, values...);
        text += line;
    };
    const auto printThreads = [&](const Window& window, int per) {
        std::vector<std::pair<double, std::string>> ordered;
        for (const auto& [kind, used] : window.kinds)
            ordered.push_back({used, kind});
        std::sort(ordered.rbegin(), ordered.rend());
        print("  this program's threads, %% of a core per %s:\n", phones ? "phone" : "camera");
        for (const auto& [used, kind] : ordered) {
            if (used / window.seconds / per >= 0.0005)
                print("    %-28s %6.2f\n", kind.c_str(), used / window.seconds / per * 100);
        }
    };
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };

    if (phones) {
        // Every phone streams into Janus; the receiver is in the room and subscribes nothing, so
        // what this program spends beside its pump and the room client's signalling is the
        // front's.
        pump(5, nullptr);
        const Window window = measure(runSeconds);
        const double frontSeconds =
            window.process - window.pump -
            (window.kinds.contains("room-client") ? window.kinds.at("room-client") : 0);
        print(
            "\n%d phones for %.0f s, none subscribed: the front %.2f %% of a core per phone "
            "(Janus %.1f %%)\n",
            pageCount, window.seconds, frontSeconds / window.seconds / pageCount * 100,
            window.janus / window.seconds / pageCount * 100);
        printThreads(window, pageCount);
        std::cout << "measured: the front's CPU per connected phone streaming at 720p30: "
                  << frontSeconds / window.seconds / pageCount * 100 << " % of a core\n";
        for (int i = 0; i < pageCount; ++i) {
            // The first frame's latency counts from the subscription here.
            cameras[std::size_t(i)].published = Clock::now();
            subscribe(i);
            if (HasFatalFailure())
                return;
        }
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
    {
        std::lock_guard guard(lock);
        for (auto& camera : cameras) {
            camera.intakeSeconds = 0;
        }
    }
    const auto runStart = Clock::now();
    const Window window = measure(runSeconds);
    std::unique_lock reading(lock);
    double intakeSeconds = 0;
    for (const auto& camera : cameras) {
        intakeSeconds += camera.intakeSeconds;
    }
    // The application's share: everything but this tool's pump, whose intake stays counted.
    const double appShare =
        (window.process - window.pump + intakeSeconds) / window.seconds / pageCount;
    const double wholeShare = window.process / window.seconds / pageCount;
    const double janusShare = window.janus / window.seconds / pageCount;
    // Per received frame too: on a busy machine the pages send fewer than 30 a second.
    std::size_t framesInWindow = 0;
    for (const auto& camera : cameras) {
        framesInWindow += std::size_t(
            std::count_if(camera.frames.begin(), camera.frames.end(),
                          [&](const Clock::time_point t) { return t >= runStart; }));
    }
    const double appPerFrame = framesInWindow > 0
                                   ? (window.process - window.pump + intakeSeconds) /
                                         double(framesInWindow)
                                   : 0;

    const auto& program = receiver->activeCameraIdentities();
    print(
        "\n%d %s for %.0f s (app %.1f %% of a core per camera; with this tool's pump %.1f %%; "
        "Janus %.1f %%)\n",
        pageCount, phones ? "phones" : "pages", window.seconds, appShare * 100, wholeShare * 100,
        janusShare * 100);
    print("app %.2f ms of CPU per received frame: %.1f %% of a core per camera at 30 fps\n",
          appPerFrame * 1000, appPerFrame * 30 * 100);
    print("%-10s %8s %11s %12s %9s %11s\n", "camera", "fps", "first (ms)", "intake ms/s", "program",
          "size");
    bool ratesMet = true;
    bool intakeMet = true;
    for (const auto& camera : cameras) {
        std::vector<double> perSecond;
        for (int s = 0; s < int(window.seconds); ++s) {
            const auto from = runStart + std::chrono::seconds(s);
            const auto to = from + std::chrono::seconds(1);
            perSecond.push_back(double(
                std::count_if(camera.frames.begin(), camera.frames.end(),
                              [&](const Clock::time_point t) { return t >= from && t < to; })));
        }
        const double fps = median(perSecond);
        const double first =
            camera.firstFrame ? seconds(camera.published, *camera.firstFrame) * 1000 : -1;
        const double intake = camera.intakeSeconds * 1000 / window.seconds;
        const bool onProgram =
            std::find(program.begin(), program.end(), camera.identity) != program.end();
        const std::string shown =
            std::to_string(camera.width) + "x" + std::to_string(camera.height);
        print("%-10s %8.1f %11.0f %12.3f %9s %11s\n", camera.identity.c_str(), fps, first, intake,
              onProgram ? "yes" : "no", shown.c_str());
        ratesMet = ratesMet && fps >= 29;
        intakeMet = intakeMet && (onProgram || intake < 1);
    }
    if (phones) {
        print("(first: from the subscription, made after the front's run)\n");
    }
    printThreads(window, pageCount);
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
