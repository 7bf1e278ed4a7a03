// The room as browser tests meet it: a real Janus under the manager, the signalling front on a
// real media link, a python server for the pages and headless Chromium tabs with the fake
// camera, all inside a network namespace of the test's own (Janus offers no loopback
// candidates, so every peer meets on the network host's address). The pages are either the
// browser camera page on lumetra-room.js or the phone SDK's page on its pinned client bundle.
#pragma once

#include "MediaServer/JanusTestServer.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Receiver/CameraPageServer.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/FrontRoomClientTestSupport.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/FrontTestHarness.h"
#include "RoomFront/RoomServiceClient.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/RoomReceiverFixture.h"
#include "TestSupport/TestReceiver.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace lumetra::testing {

inline constexpr const char* curlProgram = "/usr/bin/curl";

// Publishes the fake camera at 1280 × 720 and reports to its own server what happened. Data
// from the receiver drives it: "republish" publishes anew, "publish-another" publishes a second
// track beside the first, "replace-track" swaps the sent track in place, "leave-page" navigates
// away, "send <n> <text>" sends the text n times on "lumetra-control" ("$i" in it counting from
// 1). The fragment may ask for a codec, for simulcast ("simulcast=1"), for no publication at all
// ("publish=0"), for metadata to set on join and for joining and publishing again, every half
// second until it works, once the session ended ("redial=1"). Each stage state it receives is
// reported with its own identity, any other data with its topic; the reports reach the server
// one after another, in the order they were made.
inline constexpr const char* browserCameraPage = R"(<!doctype html><html><body>
<script src="lumetra-room.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
let reported = Promise.resolve();
const report = (text) => {
  reported = reported.then(() => fetch("/report?" + encodeURIComponent(text))).catch(() => {});
};
(async () => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: false,
      video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } } });
    const track = stream.getVideoTracks()[0];
    const room = new LumetraRoom({ wsUrl: params.get("ws"), token: params.get("token") });
    const options = { codec: params.get("codec") || undefined,
                      simulcast: params.get("simulcast") === "1" };
    let published = "";
    const announce = () => {
      const sender = room.publications.get(published).pc.getSenders()[0];
      const codecs = sender.getParameters().codecs || [];
      report("published " + published + " " + (codecs.length ? codecs[0].mimeType : "?"));
    };
    let redialing = false;
    const redial = async () => {
      if (redialing) return;
      redialing = true;
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        try {
          await room.connect();
          published = await room.publish(track, options);
          announce();
          break;
        } catch (error) {
          report("redial failed " + (error.message || error));
        }
      }
      redialing = false;
    };
    room.addEventListener("disconnected", (event) => {
      report("disconnected " + event.detail.reason);
      if (params.get("redial") === "1") redial();
    });
    room.addEventListener("data", async (event) => {
      const { topic, payload } = event.detail;
      if (topic === "lumetra-state") report("state " + room.identity + " " + payload);
      else if (topic !== "lumetra-test") report("data " + room.identity + " " + topic + " " + payload);
      const send = topic === "lumetra-test" && payload.match(/^send (\d+) ([\s\S]*)$/);
      for (let i = 1; send && i <= Number(send[1]); ++i)
        if (!room.sendData("lumetra-control", send[2].replaceAll("$i", String(i))))
          report("send failed " + room.identity);
      if (event.detail.payload === "leave-page") location.replace("about:blank");
      if (event.detail.payload === "publish-another") {
        published = await room.publish(track.clone(), options);
        announce();
      }
      if (event.detail.payload === "replace-track") {
        await room.publications.get(published).pc.getSenders()[0].replaceTrack(track.clone());
        report("replaced " + published);
      }
      if (event.detail.payload === "republish") {
        room.unpublish(published);
        published = await room.publish(track, options);
        announce();
      }
    });
    await room.connect();
    if (params.has("metadata")) await room.setMetadata(params.get("metadata"));
    if (params.get("publish") === "0") return;
    published = await room.publish(track, options);
    announce();
  } catch (error) {
    report("error " + (error.message || error));
  }
})();
</script></body></html>)";

// The phone SDK's page: joins with the token of its fragment, reports to its own server what it
// sees, then runs the steps the test writes for its tag as step-TAG-N.txt beside it, one after
// another. Its room events name the tag.
inline constexpr const char* sdkPhonePage = R"(<!doctype html><html><body>
<script src="livekit-client.umd.js"></script><script>
const { Room, RoomEvent, ConnectionErrorReason, DisconnectReason } = LivekitClient;
LivekitClient.setLogLevel("info");
// The SDK's warnings and errors, with their context, go to the report.
LivekitClient.setLogExtension((level, message, context) => {
  if (level < 3) return;
  const text = JSON.stringify(context || {}, (key, value) =>
      value instanceof Error ? String(value) + " " + (value.stack || "") : value);
  report("log " + message + " " + text.slice(0, 600));
});
const params = new URLSearchParams(location.hash.slice(1));
const tag = params.get("tag");
// One after another, so that the server logs them in the order they were made.
let reported = Promise.resolve();
const report = (text) => {
  reported = reported.then(() => fetch("/report?" + encodeURIComponent(text))).catch(() => {});
};
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const nextStep = async (n) => {
  for (;;) {
    const answer = await fetch("/step-" + tag + "-" + n + ".txt", { cache: "no-store" })
                       .catch(() => null);
    if (answer && answer.ok) return (await answer.text()).trim();
    await pause(100);
  }
};
(async () => {
  const room = new Room({
    videoCaptureDefaults: { resolution: { width: 1280, height: 720, frameRate: 30 } } });
  room.on(RoomEvent.DataReceived, (payload, participant, kind, topic) => {
    report("data " + topic + " " + (participant ? participant.identity : "-") + " " +
           new TextDecoder().decode(payload));
  });
  room.on(RoomEvent.Disconnected, (reason) =>
    report("disconnected " + tag + " " + DisconnectReason[reason]));
  room.on(RoomEvent.SignalReconnecting, () => report("signal-reconnecting " + tag));
  room.on(RoomEvent.Reconnecting, () => report("reconnecting " + tag));
  room.on(RoomEvent.Reconnected, () => report("reconnected " + tag));
  try {
    await room.connect(params.get("ws"), params.get("token"));
  } catch (error) {
    report("refused " + tag + " " + ConnectionErrorReason[error.reason] + " " + error.message);
    return;
  }
  report("connected " + room.name + " " + room.localParticipant.identity + " " +
         room.localParticipant.sid + " " + [...room.remoteParticipants.keys()].sort().join(","));
  for (let n = 0; ; ++n) {
    const step = await nextStep(n);
    try {
      if (step === "camera-on") {
        const publication = await room.localParticipant.setCameraEnabled(true);
        report("camera-on " + tag + " " + publication.trackSid);
      } else if (step === "camera-off") {
        await room.localParticipant.setCameraEnabled(false);
        report("camera-off " + tag);
      } else if (step.startsWith("send ")) {
        const [, topic, text] = step.match(/^send (\S+) (.*)$/);
        await room.localParticipant.publishData(new TextEncoder().encode(text),
                                                { reliable: true, topic });
        report("sent " + topic);
      } else if (step.startsWith("repeat ")) {
        // "repeat <n> <topic> <text>": n messages at once, "$i" in the text counting from 1.
        const [, times, topic, text] = step.match(/^repeat (\d+) (\S+) (.*)$/);
        const sent = [];
        for (let i = 1; i <= Number(times); ++i)
          sent.push(room.localParticipant.publishData(
              new TextEncoder().encode(text.replaceAll("$i", String(i))), { reliable: true, topic }));
        await Promise.all(sent);
        report("sent " + topic);
      } else if (step === "disconnect") {
        await room.disconnect();
        report("done " + tag);
        return;
      }
    } catch (error) {
      report("error " + step + ": " + (error.message || error));
    }
  }
})();
</script></body></html>)";

class BrowserCameraTest : public ::testing::Test {
protected:
    using PageKind = testing::CameraPageServer::Kind;

    void SetUp() override {
        if (pageKind == PageKind::phone) {
            if (const auto why = testing::CameraPageServer::missingSDK())
                GTEST_SKIP() << *why;
        }
        if (const auto missing = testing::CameraPageServer::missingProgram(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        if (!std::filesystem::exists(curlProgram))
            GTEST_SKIP() << curlProgram << " is not installed";
        if (!testing::JanusTestServer::installed())
            GTEST_SKIP() << "janus is not installed";
        if (testing::underThreadSanitizer)
            GTEST_SKIP() << "media timings do not hold under the thread sanitizer";
        ENTER_NETWORK_NAMESPACE();
        inside = true;
        const auto failure = janus.start();
        ASSERT_TRUE(failure.empty()) << failure;
        link = std::make_shared<JanusMediaLink>();
        link->onReady = [this] { linkUp = true; };
        // Phone SDK sessions get their data-only subscriber connection from the front's peers.
        front = std::make_unique<testing::Front>(link, pageKind == PageKind::phone);
        link->connect(janus.access);
        ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 10));

        pages = std::make_unique<testing::CameraPageServer>(
            folder.path(), pageKind == PageKind::phone ? sdkPhonePage : browserCameraPage,
            pageKind);
        ASSERT_TRUE(pages->problem().empty()) << pages->problem();
        ASSERT_TRUE(janus.pumpUntil([&] { return pages->settled(); }, 10)) << pages->requests();
        ASSERT_TRUE(pages->running()) << pages->requests();

        if (joinsWithTestClient) {
            ASSERT_TRUE(connectReceiver());
        }
    }
    void TearDown() override {
        if (inside && HasFailure() && pageKind == PageKind::phone) {
            std::cerr << "page:\n";
            for (const auto& line : reportLines())
                std::cerr << "  " << line << "\n";
            std::cerr << "room client:\n";
            for (const auto& event : delegate->seen())
                std::cerr << "  " << event << "\n";
            // The pages' consoles.
            for (const auto& browser : browsers) {
                std::cerr << "chromium:\n";
                std::istringstream lines(browser->errors());
                for (std::string line; std::getline(lines, line);) {
                    if (line.find("CONSOLE") != std::string::npos)
                        std::cerr << "  " << line.substr(0, 400) << "\n";
                }
            }
        }
        if (inside && HasFailure())
            std::cerr << "janus:\n" << janusLog() << "\nhandles:\n" << janus.handleReport() << "\n";
        browsers.clear();
        renderers.clear();
        client.reset();
        front.reset();
        if (link)
            link->stop();
        link.reset();
        janus.stop();
    }

    bool connectReceiver() {
        client = std::make_unique<FrontRoomClient>();
        client->setDelegate(delegate);
        Result result;
        client->connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                        front->receiverToken(), {}, result.completion());
        const auto outcome = result.get(10);
        return outcome && *outcome;
    }

    // A browser tab on the page as camera-N (a profile of its own each); the codec it prefers,
    // if any, and more of the page's fragment.
    void openPage(const std::string& identity, const std::string& codec = "",
                  const std::string& more = "") {
        const std::string url = pages->pageURL(front->port(), front->guestToken(identity),
                                               (codec.empty() ? "" : "&codec=" + codec) + more);
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(
                folder / ("profile-" + identity + "-" + std::to_string(browsers.size())), url),
            folder.path() / "."));
    }

    // A tab on the phone SDK's page with the token (a profile of its own each); the tag names
    // the page in its reports and its steps.
    void openPhone(const std::string& token, const std::string& tag) {
        const auto profile = folder / ("profile-" + tag + "-" + std::to_string(browsers.size()));
        auto arguments = testing::chromiumArguments(
            profile, pages->pageURL(front->port(), token, "&tag=" + tag));
        // The page's console, for a failure's report.
        arguments.insert(arguments.end() - 1, "--enable-logging=stderr");
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram, std::move(arguments), folder.path() / "."));
    }
    std::string phoneToken(const std::string& identity, const std::string& room = "lumetra-room",
                           std::int64_t lifetime = 3600) {
        return front->token(identity, RoomAccessToken::phoneGrants(room), lifetime);
    }
    // The next step for the phone page of the tag to take.
    void step(const std::string& tag, const std::string& text) { pages->step(tag, text); }

    // What the pages reported, from their server's request log.
    std::string reports() { return pages->requests(); }
    // The same, each report decoded, in order.
    std::vector<std::string> reportLines() { return pages->reportLines(); }
    // Waits for a report that begins with the text, skipping the first `after` of those; the
    // report.
    std::optional<std::string> awaitReport(const std::string& prefix, double seconds = 30,
                                           std::size_t after = 0) {
        std::optional<std::string> found;
        janus.pumpUntil(
            [&] {
                std::size_t seen = 0;
                for (const auto& line : reportLines()) {
                    if (line.starts_with(prefix) && seen++ == after) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }
    // How many reports begin with the text.
    std::size_t countReports(const std::string& prefix) {
        return std::ranges::count_if(reportLines(),
                                     [&](const auto& line) { return line.starts_with(prefix); });
    }
    // The end of what janus wrote.
    std::string janusLog() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(janus.dir / "Logs"))
            all += testing::readText(entry.path());
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }
    std::string browserErrors() {
        std::string all;
        for (const auto& browser : browsers)
            all += browser->errors().substr(0, 600);
        return all;
    }

    // Waits for a publication of the identity; its SID.
    std::string awaitPublication(const std::string& identity, double seconds = 15) {
        const auto event = delegate->await("published " + identity + " ", seconds);
        if (!event)
            return {};
        return event->substr(event->rfind(' ') + 1);
    }

    // A subscription of the test's room client, its renderer wanting the size when one is given.
    std::shared_ptr<CountingRenderer> subscribe(const std::string& trackSid,
                                                std::optional<VideoSize> wanted = std::nullopt) {
        Result subscribed;
        client->setSubscribed(trackSid, true, subscribed.completion());
        const auto outcome = subscribed.get(20);
        EXPECT_TRUE(outcome && *outcome)
            << (outcome ? outcome->error().description : std::string("no completion"));
        if (!outcome || !*outcome)
            return nullptr;
        auto track = delegate->track(trackSid);
        if (!track)
            return nullptr;
        auto renderer = wanted ? std::make_shared<CountingRenderer>(*wanted)
                               : std::make_shared<CountingRenderer>();
        track->addRenderer(renderer);
        renderers.push_back({track, renderer});
        return renderer;
    }

    // A room service call with curl and the 60 s admin token: the status and the body.
    std::pair<std::string, json> twirp(const std::string& method, const json& body) {
        const auto token =
            RoomAccessToken::adminToken(testing::kCredentials, "lumetra-room", front->wallNow);
        const auto result =
            testing::runProgram(curlProgram,
                                {"-s", "--max-time", "5", "-w", "\n%{http_code}", "-X", "POST",
                                 "-H", "Content-Type: application/json", "-H",
                                 "Authorization: Bearer " + token, "-d", body.dump(),
                                 "http://127.0.0.1:" + std::to_string(front->port()) +
                                     "/twirp/livekit.RoomService/" + method},
                                10);
        const auto newline = result.output.rfind('\n');
        if (result.status != 0 || newline == std::string::npos)
            return {"curl failed: " + result.errors, json()};
        return {result.output.substr(newline + 1),
                json::parse(result.output.substr(0, newline), nullptr, false)};
    }

    void tell(const std::string& identity, const std::string& text,
              const std::string& topic = "lumetra-test", bool reliable = true) {
        Result sent;
        client->publishData(std::vector<std::uint8_t>(text.begin(), text.end()),
                            {topic, reliable, {identity}}, sent.completion());
        const auto outcome = sent.get();
        ASSERT_TRUE(outcome && *outcome);
    }

    // The page the tabs open: set by a derived fixture's constructor.
    PageKind pageKind = PageKind::camera;
    bool inside = false;
    // Whether SetUp joins the test's own room client as "mac-receiver".
    bool joinsWithTestClient = true;
    testing::JanusTestServer janus;
    std::atomic<bool> linkUp{false};
    std::shared_ptr<JanusMediaLink> link;
    std::unique_ptr<testing::Front> front;
    testing::TempDir folder;
    std::unique_ptr<testing::CameraPageServer> pages;
    std::vector<std::unique_ptr<testing::ChildProgram>> browsers;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<FrontRoomClient> client;
    std::vector<std::pair<std::shared_ptr<RemoteVideoTrack>, std::shared_ptr<CountingRenderer>>>
        renderers;
};

// The application's receiver over its real room client: it dials the front with a token it
// mints, subscribes each page's camera as it publishes and decodes it into its frame sinks. Its
// main queue is the manager's, run in step with real time while the test waits.
class BrowserCameraReceiverTest : public BrowserCameraTest {
protected:
    using Clock = std::chrono::steady_clock;

    BrowserCameraReceiverTest() { joinsWithTestClient = false; }

    void SetUp() override {
        BrowserCameraTest::SetUp();
        if (!inside || HasFatalFailure() || IsSkipped())
            return;
        janus.queue->adoptCurrentThread();
        store = testing::makeTestDevicesStore(folder / "store", janus.queue);
        receiver = RoomReceiver::make(store, janus.queue, janus.queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, janus.queue);
        receiver->credentials = [] { return testing::kCredentials; };
        // Its tokens and its administrator's are minted on the front's clock, which stands
        // still in these tests.
        receiver->wallClock = [front = front.get()] { return front->wallNow; };
        receiver->roomPort = [port = front->port()] { return port; };
        receiver->roomAdmin = std::make_shared<RoomServiceClient>(
            "http://127.0.0.1:" + std::to_string(front->port()),
            [] { return testing::kCredentials; },
            RoomServiceClient::loopbackTransport(serviceWorker, janus.queue),
            [front = front.get()] { return front->wallNow; });
        receiver->attachRoomClient(std::make_unique<FrontRoomClient>());
        // Every status the receiver shows: each one is still current when the receiver
        // announces its next change.
        statusChanges = receiver->objectWillChange().connect([this] { noteStatus(); });
        receiver->startServerAndPublishPairing();
        ASSERT_TRUE(waitFor([&] { return receiver->isConnected(); }, 15)) << statusTrail();
    }
    void TearDown() override {
        if (inside && HasFailure())
            std::cerr << "receiver:\n" << eventTrail() << "\nstatuses: " << statusTrail() << "\n";
        statusChanges = {};
        if (receiver) {
            receiver->pause();
            janus.queue->runUntilIdle();
        }
        receiver.reset();
        BrowserCameraTest::TearDown();
    }

    void noteStatus() {
        if (receiver && (statuses.empty() || statuses.back() != receiver->status()))
            statuses.push_back(receiver->status());
    }
    // Runs the receiver's queue until the condition holds.
    bool waitFor(const std::function<bool()>& condition, double seconds) {
        return janus.pumpUntil(
            [&] {
                noteStatus();
                return condition();
            },
            seconds);
    }
    bool logged(const std::string& prefix) const {
        const auto entries = events.snapshot();
        return std::ranges::any_of(entries, [&](const auto& entry) {
            return entry.category == "receiver" && entry.text.starts_with(prefix);
        });
    }
    bool awaitLogged(const std::string& prefix, double seconds) {
        return waitFor([&] { return logged(prefix); }, seconds);
    }
    std::string eventTrail() const {
        std::string all;
        for (const auto& entry : events.snapshot())
            all += "  " + entry.category + ": " + entry.text + "\n";
        return all;
    }
    std::string statusTrail() const {
        std::string all;
        for (const auto& status : statuses)
            all += "[" + status + "] ";
        return all;
    }

    // Frames the receiver took from the camera so far.
    std::uint64_t frames(const std::string& identity) const {
        return receiver->cameraFrames().version(identity);
    }
    // The size of the camera's newest frame, "none" without one.
    std::string newestSize(const std::string& identity) const {
        const Image* image = receiver->cameraFrames().image(identity);
        if (!image)
            return "none";
        const Rect extent = image->extent();
        return std::to_string(int(extent.width)) + "x" + std::to_string(int(extent.height));
    }
    // Janus's feed of each camera, by identity.
    std::map<std::string, std::string> feedsByIdentity() const {
        std::map<std::string, std::string> feeds;
        for (const auto& [id, display] : janus.feeds())
            feeds[display] = id;
        return feeds;
    }
    // Waits until the subscription of each camera asks Janus for the given substream.
    bool awaitSubstreams(const std::map<std::string, int>& wanted, double seconds) {
        const auto feeds = feedsByIdentity();
        return waitFor(
            [&] {
                const auto targets = janus.substreamTargets();
                return std::ranges::all_of(wanted, [&](const auto& camera) {
                    const auto feed = feeds.find(camera.first);
                    return feed != feeds.end() && targets.contains(feed->second) &&
                           targets.at(feed->second) == camera.second;
                });
            },
            seconds);
    }
    // Each camera's receive rate over a window of about three seconds.
    std::map<std::string, double> receiveRates(const std::vector<std::string>& identities) {
        std::map<std::string, std::uint64_t> before;
        for (const auto& identity : identities)
            before[identity] = frames(identity);
        const auto start = Clock::now();
        waitFor([] { return false; }, 3);
        const double window = std::chrono::duration<double>(Clock::now() - start).count();
        std::map<std::string, double> rates;
        for (const auto& identity : identities)
            rates[identity] = double(frames(identity) - before[identity]) / window;
        return rates;
    }

    void tellPage(const std::string& identity, const std::string& text) {
        // Answered on the client's thread, perhaps after this has given up waiting.
        enum Sent { waiting, sent, failed };
        auto outcome = std::make_shared<std::atomic<Sent>>(waiting);
        receiver->roomClient()->publishData(
            std::vector<std::uint8_t>(text.begin(), text.end()), {"lumetra-test", true, {identity}},
            [outcome](std::expected<void, RoomClientError> result) {
                outcome->store(result ? sent : failed);
            });
        ASSERT_TRUE(waitFor([&] { return outcome->load() != waiting; }, 5));
        ASSERT_EQ(outcome->load(), sent);
    }

    // The stage states the camera's page reported, oldest first.
    std::vector<json> stageStatesOf(const std::string& identity) {
        std::vector<json> states;
        const std::string marker = "GET /report?" + std::string("state%20") + identity + "%20";
        std::istringstream log(reports());
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(marker);
            // A line still being written (no request version yet) is read next time.
            if (at == std::string::npos || line.find(" HTTP/1.", at) == std::string::npos)
                continue;
            const auto start = at + marker.size();
            std::string text;
            for (std::size_t i = start; i < line.size() && line[i] != ' '; ++i) {
                if (line[i] == '%' && i + 2 < line.size()) {
                    text += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    text += line[i];
                }
            }
            states.push_back(json::parse(text, nullptr, false));
        }
        return states;
    }

    // The room's participants as the room service lists them; a failed call lists its status
    // alone (a wait that polls this may meet one on a loaded machine and asks again).
    std::vector<std::string> listedIdentities() {
        const auto [status, listed] = twirp("ListParticipants", {{"room", "lumetra-room"}});
        if (status != "200")
            return {"(status " + status + ")"};
        std::vector<std::string> identities;
        for (const auto& participant : listed.value("participants", json::array()))
            identities.push_back(participant.value("identity", ""));
        std::sort(identities.begin(), identities.end());
        return identities;
    }

    EventLog events{500, 0};
    std::shared_ptr<SerialQueue> serviceWorker = std::make_shared<SerialQueue>("lumetra.test.room");
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
    std::vector<std::string> statuses;
    Subscription statusChanges;
};

}  // namespace lumetra::testing
