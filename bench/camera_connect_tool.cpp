// A browser camera connected again and again while the machine is busy: a headless Chromium page
// joins the front, publishes its fake camera, and the room client subscribes it through a real
// Janus; the page then closes and the next one comes. Each connection's time runs from the
// page's publication to the subscription's completion (the peer connection up); a subscription
// that fails, or is not up within 30 s, is a failure. Meanwhile `stress-ng --cpu 0` holds every
// core busy at normal priority. Printed: each connection, then the first one's time, p50, p95
// and max of all, and the failures, against the target (every one connects, p95 within 5 s).
//
// Runs in a network namespace of its own (Janus offers no loopback candidates), as the browser
// camera tests do. Environment: LUMETRA_BENCH_CONNECTS (1 to 100, default 20),
// LUMETRA_BENCH_STRESS (0 for a quiet machine, default 1). Needs /usr/bin/chromium,
// /usr/bin/janus, python3 and, under stress, /usr/bin/stress-ng.

#include "BrowserCameraPage.h"
#include "MediaServer/JanusTestServer.h"
#include "Receiver/CameraPageServer.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/FrontRoomClientTestSupport.h"
#include "RoomFront/FrontTestHarness.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Result;
using bench::cameraPage;
using bench::reportVariable;
using bench::seconds;
using bench::setting;

constexpr const char* stressProgram = "/usr/bin/stress-ng";

// The value below which the fraction of the sorted values lies (nearest rank).
double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0;
    const auto rank = std::size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

TEST(CameraConnectBench, BrowserCamerasConnectOnABusyMachine) {
    const int connects = setting("LUMETRA_BENCH_CONNECTS", 20, 1, 100);
    const bool stressed = setting("LUMETRA_BENCH_STRESS", 1, 0, 1) == 1;
    if (std::getenv(testing::networkNamespaceVariable) == nullptr) {
        testing::TempDir outer;
        const auto report = outer / "report.txt";
        ::setenv(reportVariable, report.c_str(), 1);
        testing::runInsideNetworkNamespace(connects * 45.0 + 120.0);
        std::cout << testing::readText(report) << std::flush;
        return;
    }
    if (!testing::makeNetworkInterface())
        GTEST_SKIP() << testing::noNetworkInterface;
    if (const auto missing = testing::CameraPageServer::missingProgram(); !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    if (!testing::JanusTestServer::installed())
        GTEST_SKIP() << "janus is not installed";
    if (stressed && !std::filesystem::exists(stressProgram))
        GTEST_SKIP() << stressProgram << " is not installed";

    testing::TempDir folder;
    std::unique_ptr<testing::ChildProgram> stress;
    if (stressed) {
        stress = std::make_unique<testing::ChildProgram>(
            stressProgram, std::vector<std::string>{"--cpu", "0", "--quiet"}, folder.path());
        ASSERT_TRUE(stress->started());
    }

    testing::JanusTestServer janus;
    const auto failure = janus.start();
    ASSERT_TRUE(failure.empty()) << failure;
    std::atomic<bool> linkUp{false};
    auto link = std::make_shared<JanusMediaLink>();
    link->onReady = [&] { linkUp = true; };
    auto front = std::make_unique<testing::Front>(link, false);
    link->connect(janus.access);
    ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 10));

    testing::CameraPageServer pages(folder.path(), cameraPage, testing::CameraPageServer::Kind::camera);
    ASSERT_TRUE(pages.problem().empty()) << pages.problem();
    ASSERT_TRUE(janus.pumpUntil([&] { return pages.settled(); }, 20)) << pages.requests();

    // The room client as the application makes it: made before any camera comes.
    auto delegate = std::make_shared<testing::RecordingDelegate>();
    auto client = std::make_unique<FrontRoomClient>();
    client->setDelegate(delegate);
    Result connected;
    client->connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                    front->receiverToken(), {}, connected.completion());
    const auto outcome = connected.get(20);
    ASSERT_TRUE(outcome && *outcome);

    auto pump = [&](double forSeconds, const std::function<bool()>& done) {
        const auto start = Clock::now();
        auto last = start;
        while (!(done && done()) && seconds(start, Clock::now()) < forSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            janus.queue->advance(seconds(last, now));
            front->time.advance(seconds(last, now));
            last = now;
        }
    };

    std::string text;
    const auto print = [&](const char* format, auto... values) {
        char line[256];
        std::snprintf(line, sizeof line, format, values...);
        text += line;
    };
    print("%d browser camera connections, %s\n", connects,
          stressed ? "every core busy (stress-ng --cpu 0)" : "quiet machine");
    std::vector<double> times;
    std::vector<std::string> failures;
    // The first camera's time: it meets whatever the process had not prepared yet.
    std::optional<double> first;
    for (int i = 0; i < connects; ++i) {
        const std::string identity = "camera-" + std::to_string(i + 1);
        auto browser = std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(folder / ("profile-" + identity),
                                       pages.pageURL(front->port(), front->guestToken(identity))),
            folder.path() / ".");
        std::optional<std::string> event;
        pump(60, [&] {
            event = delegate->await("published " + identity + " ", 0);
            return event.has_value();
        });
        if (!event) {
            failures.push_back(identity + " never published");
            print("%-10s never published\n", identity.c_str());
            continue;
        }
        const auto published = Clock::now();
        const std::string trackSid = event->substr(event->rfind(' ') + 1);
        Result subscribed;
        client->setSubscribed(trackSid, true, subscribed.completion());
        std::optional<std::expected<void, RoomClientError>> done;
        pump(30, [&] {
            done = subscribed.get(0);
            return done.has_value();
        });
        const double took = seconds(published, Clock::now());
        if (i == 0)
            first = done && *done ? std::optional(took) : std::nullopt;
        if (done && *done) {
            times.push_back(took);
            print("%-10s %6.2f s\n", identity.c_str(), took);
        } else {
            const std::string why = done ? done->error().description : "not up within 30 s";
            failures.push_back(identity + ": " + why);
            print("%-10s failed after %.2f s: %s\n", identity.c_str(), took, why.c_str());
        }
        Result unsubscribed;
        client->setSubscribed(trackSid, false, unsubscribed.completion());
        browser.reset();
        pump(20, [&] { return delegate->await("unpublished " + identity + " ", 0).has_value(); });
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = percentile(sorted, 0.95);
    char firstText[32] = "failed";
    if (first)
        std::snprintf(firstText, sizeof firstText, "%.2f s", *first);
    print("\nconnect: first camera %s; p50 %.2f s, p95 %.2f s, max %.2f s of those connected; "
          "%zu of %d connected, %zu failed\n",
          firstText, percentile(sorted, 0.5), p95, sorted.empty() ? 0.0 : sorted.back(),
          times.size(), connects, failures.size());
    const bool met = failures.empty() && p95 <= 5;
    print("Target: every one connects, p95 within 5 s: %s\n", met ? "met" : "MISSED");
    std::ofstream(std::getenv(reportVariable) ? std::getenv(reportVariable) : "/dev/stdout")
        << text;

    client.reset();
    front.reset();
    link->stop();
    janus.stop();
    stress.reset();
}

}  // namespace
}  // namespace lumetra
