// Browser cameras through the front and Janus into the room client, inside a network namespace
// of its own: janus under the real manager, the front with its Janus link, N headless Chromium
// pages publishing their fake camera and the application's subscriber decoding each. Prints the
// time from page load to the first decoded frame per camera, the frame rate over the measuring
// time, the CPU share of janus, of this process and of Chromium, and p50/p99 of a data round
// trip receiver → page → receiver through the front (1,000 messages).
// Usage: room_front_tool [cameras] [--seconds N] (1 camera and 30 s by default).
#include "MediaServer/JanusTestServer.h"
#include "Platform/Runtime/Log.h"
#include "Receiver/CameraPageServer.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/FrontRoomClientTestSupport.h"
#include "RoomFront/FrontTestHarness.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;

// Publishes the fake camera at 1280 × 720 and sends back every "lumetra-bench" packet.
constexpr const char* page = R"(<!doctype html><html><body>
<script src="lumetra-room.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: false, video: { width: { ideal: 1280 }, height: { ideal: 720 } } });
  const room = new LumetraRoom({ wsUrl: params.get("ws"), token: params.get("token") });
  room.addEventListener("data", (event) => {
    if (event.detail.topic === "lumetra-bench")
      room.sendData("lumetra-bench", event.detail.payload, { destinations: ["mac-receiver"] });
  });
  await room.connect();
  await room.publish(stream.getVideoTracks()[0], {});
})();
</script></body></html>)";

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User and system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(paren + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are fields 14 and 15; the list starts at field 3.
    if (fields.size() < 13)
        return 0;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

// The process and every descendant of it.
std::vector<pid_t> family(const std::vector<pid_t>& roots) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        if (paren == std::string::npos || paren + 4 >= text.size())
            continue;
        const pid_t parent = std::atoi(text.c_str() + text.find(' ', paren + 2) + 1);
        children.emplace(parent, std::atoi(name.c_str()));
    }
    std::vector<pid_t> out = roots;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto [begin, end] = children.equal_range(out[i]);
        for (auto it = begin; it != end; ++it)
            out.push_back(it->second);
    }
    return out;
}

double familyCPU(const std::vector<pid_t>& roots) {
    double total = 0;
    for (const pid_t pid : family(roots))
        total += cpuSeconds(pid);
    return total;
}

int run(int cameras, int measuring) {
    testing::JanusTestServer janus;
    if (const auto failure = janus.start(); !failure.empty()) {
        std::fprintf(stderr, "janus did not start: %s\n", failure.c_str());
        return 1;
    }
    std::atomic<bool> linkUp{false};
    auto link = std::make_shared<JanusMediaLink>();
    link->onReady = [&] { linkUp = true; };
    auto front = std::make_unique<testing::Front>(link);
    // The front's clock (its pings, time-outs and rate limit) follows real time.
    auto clockAt = Clock::now();
    const auto keepTime = [&] {
        const auto now = Clock::now();
        front->time.advance(seconds(now - clockAt));
        clockAt = now;
    };
    link->connect(janus.access);
    if (!janus.pumpUntil([&] { return linkUp.load(); }, 5)) {
        std::fprintf(stderr, "the media link did not come up\n");
        return 1;
    }

    testing::TempDir folder;
    testing::CameraPageServer pages(folder.path(), page);
    if (!janus.pumpUntil([&] { return pages.settled(); }, 10) || !pages.running()) {
        std::fprintf(stderr, "the page server did not start\n");
        return 1;
    }

    auto delegate = std::make_shared<testing::RecordingDelegate>();
    FrontRoomClient client;
    client.setDelegate(delegate);
    testing::Result connected;
    client.connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                   front->receiverToken(), {}, connected.completion());
    if (const auto outcome = connected.get(10); !outcome || !*outcome) {
        std::fprintf(stderr, "the receiver did not join\n");
        return 1;
    }

    std::vector<std::unique_ptr<testing::ChildProgram>> browsers;
    std::vector<Clock::time_point> opened;
    for (int i = 0; i < cameras; ++i) {
        const std::string identity = "camera-" + std::to_string(i + 1);
        const std::string url = pages.pageURL(front->port(), front->guestToken(identity));
        opened.push_back(Clock::now());
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(folder / ("profile-" + identity), url), folder.path()));
    }

    // The pages publish in any order: each announcement names its camera.
    std::map<std::string, std::string> published;
    while (int(published.size()) < cameras) {
        const auto event = delegate->await("published camera-", 20);
        if (!event) {
            std::fprintf(stderr, "%d of %d cameras published\n", int(published.size()), cameras);
            return 1;
        }
        const auto identity = event->substr(10, event->rfind(' ') - 10);
        published[identity] = event->substr(event->rfind(' ') + 1);
    }
    std::vector<std::shared_ptr<testing::CountingRenderer>> renderers;
    std::vector<std::shared_ptr<RemoteVideoTrack>> tracks;
    std::vector<double> firstFrame(std::size_t(cameras), -1);
    for (int i = 0; i < cameras; ++i) {
        const std::string identity = "camera-" + std::to_string(i + 1);
        const std::string trackSid = published[identity];
        testing::Result subscribed;
        client.setSubscribed(trackSid, true, subscribed.completion());
        if (const auto outcome = subscribed.get(15); !outcome || !*outcome) {
            std::fprintf(stderr, "%s: the subscription did not come up\n", identity.c_str());
            return 1;
        }
        auto track = delegate->track(trackSid);
        auto renderer = std::make_shared<testing::CountingRenderer>();
        if (track)
            track->addRenderer(renderer);
        tracks.push_back(track);
        renderers.push_back(renderer);
    }
    const auto firstDeadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < firstDeadline &&
           std::ranges::any_of(firstFrame, [](double t) { return t < 0; })) {
        for (int i = 0; i < cameras; ++i) {
            if (firstFrame[std::size_t(i)] < 0 && renderers[std::size_t(i)]->count() > 0)
                firstFrame[std::size_t(i)] = seconds(Clock::now() - opened[std::size_t(i)]);
        }
        keepTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < cameras; ++i) {
        if (firstFrame[std::size_t(i)] < 0)
            std::printf("camera-%d: no frame within 20 s\n", i + 1);
        else
            std::printf("camera-%d: first frame %.2f s after the browser was opened on the page\n", i + 1,
                        firstFrame[std::size_t(i)]);
    }

    // Frame rate and CPU over the measuring time.
    std::vector<pid_t> browserPids;
    for (const auto& browser : browsers)
        browserPids.push_back(browser->pid());
    const pid_t janusPid = janus.manager->state().pid;
    std::vector<int> before;
    for (const auto& renderer : renderers)
        before.push_back(renderer->count());
    const double janusBefore = cpuSeconds(janusPid), ownBefore = cpuSeconds(::getpid()),
                 browsersBefore = familyCPU(browserPids);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(measuring)) {
        keepTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double elapsed = seconds(Clock::now() - start);
    for (int i = 0; i < cameras; ++i)
        std::printf("camera-%d: %.1f fps over %.0f s\n", i + 1,
                    double(renderers[std::size_t(i)]->count() - before[std::size_t(i)]) / elapsed,
                    elapsed);
    std::printf("CPU (%% of a core): janus %.1f, this process %.1f, Chromium %.1f\n",
                100 * (cpuSeconds(janusPid) - janusBefore) / elapsed,
                100 * (cpuSeconds(::getpid()) - ownBefore) / elapsed,
                100 * (familyCPU(browserPids) - browsersBefore) / elapsed);

    // Data round trips through the front to the first page and back, one at a time and paced
    // under the front's 100 messages a second per session.
    std::vector<double> trips;
    for (int i = 0; i < 1000; ++i) {
        const std::string payload = "trip-" + std::to_string(i);
        keepTime();
        const auto sent = Clock::now();
        const auto next = sent + std::chrono::milliseconds(12);
        testing::Result done;
        client.publishData(std::vector<std::uint8_t>(payload.begin(), payload.end()),
                           {"lumetra-bench", true, {"camera-1"}}, done.completion());
        if (!delegate->await("data lumetra-bench camera-1 " + payload, 5)) {
            std::fprintf(stderr, "round trip %d did not come back\n", i);
            break;
        }
        trips.push_back(seconds(Clock::now() - sent) * 1000);
        done.get(1);
        std::this_thread::sleep_until(next);
    }
    if (!trips.empty()) {
        std::sort(trips.begin(), trips.end());
        std::printf("data round trip over %zu messages: p50 %.2f ms, p99 %.2f ms\n", trips.size(),
                    trips[trips.size() / 2], trips[std::min(trips.size() - 1, trips.size() * 99 / 100)]);
    }

    browsers.clear();
    tracks.clear();
    client.disconnect([] {});
    front.reset();
    link->stop();
    janus.stop();
    return 0;
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    using namespace lumetra;
    int cameras = 1, measuring = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            measuring = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(argument.c_str()) > 0)
            cameras = std::min(8, std::atoi(argument.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [cameras] [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    if (const auto missing = lumetra::testing::CameraPageServer::missingProgram(); !missing.empty()) {
        std::fprintf(stderr, "%s is not installed\n", missing.c_str());
        return 1;
    }
    for (const char* program : {"/usr/bin/janus", "/usr/bin/unshare"}) {
        if (::access(program, X_OK) != 0) {
            std::fprintf(stderr, "%s is not installed\n", program);
            return 1;
        }
    }
    // Janus offers no loopback candidates: run again inside a network namespace of our own.
    if (std::getenv(lumetra::testing::networkNamespaceVariable) == nullptr) {
        ::setenv(lumetra::testing::networkNamespaceVariable, "1", 1);
        std::vector<std::string> arguments = {"unshare", "--net"};
        if (::geteuid() != 0)
            arguments.push_back("--map-root-user");
        arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
        std::vector<char*> pointers;
        for (auto& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        ::execv("/usr/bin/unshare", pointers.data());
        std::perror("unshare");
        return 1;
    }
    if (!lumetra::testing::makeNetworkInterface()) {
        std::fprintf(stderr, "%s\n", lumetra::testing::noNetworkInterface);
        return 1;
    }
    Log::setStandardErrorEnabled(false);
    return lumetra::run(cameras, measuring);
}
