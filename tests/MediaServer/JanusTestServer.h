#pragma once

#include "Diagnostics/RotatingLogFile.h"
#include "MediaServer/ServerProcessManager.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "RoomFront/JanusMediaLink.h"
#include "TestSupport/TempDir.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace lumetra::testing {

// Debian's janus run by the real manager on loopback ports of the test's own, its manager's
// queue pumped in step with real time.
class JanusTestServer {
public:
    using Clock = std::chrono::steady_clock;

    static bool installed() { return ::access("/usr/bin/janus", X_OK) == 0; }

    // Starts janus and waits for it to run; the manager's summary when it does not.
    std::string start(double seconds = 15) {
        ports = ServerProcessManager::freeLoopbackPorts();
        store = std::make_shared<ServerCredentialsStore>(
            dir.path(), ServerCredentialsStore::Environment{}, PersistenceHealth::create(queue),
            ServerCredentialsStore::Writer{}, fillSecureRandom, ports);
        log = std::make_shared<RotatingLogFile>(dir / "Logs", "livekit-server", "log", 5 << 20);
        ServerProcessManager::Settings settings;
        settings.searchPaths = {"/usr/bin/janus"};
        settings.ports = ports;
        settings.stopGracePeriod = 2;
        ServerProcessManager::Collaborators collaborators;
        collaborators.mainQueue = queue;
        manager = std::make_shared<ServerProcessManager>(store, log, settings, collaborators);
        manager->start();
        if (!pumpUntil([&] { return running(); }, seconds))
            return manager->diagnosticsSummary();
        credentials = store->prepare(store->pinnedInterfaceOnDisk()).credentials;
        secrets = JanusSecrets::derive(credentials);
        access = {ports.websocket, secrets.apiSecret, secrets.videoroomAdminKey,
                  secrets.roomSecret};
        return {};
    }
    void stop() {
        if (manager)
            manager->stopAndWait();
    }

    // A request of Janus's admin API at the path ("" or "/session[/handle]"); its answer, or an
    // empty object when it fails.
    nlohmann::json admin(const std::string& path, nlohmann::json request) const {
        LoopbackHTTPClient http;
        http.timeoutSeconds = 2;
        http.origin = janusClientOrigin;
        request["transaction"] = "admin";
        request["admin_secret"] = secrets.adminSecret;
        const auto response = http.post(
            "http://127.0.0.1:" + std::to_string(ports.admin) + "/admin" + path, request.dump());
        auto body = response ? nlohmann::json::parse(response->body, nullptr, false)
                             : nlohmann::json::object();
        return body.is_object() ? body : nlohmann::json::object();
    }
    // The videoroom's answer to a request, or an empty object.
    nlohmann::json videoroom(const nlohmann::json& request) const {
        auto answer = admin("", {{"janus", "message_plugin"},
                                 {"plugin", "janus.plugin.videoroom"},
                                 {"request", request}})
                          .value("response", nlohmann::json::object());
        return answer.is_object() ? answer : nlohmann::json::object();
    }

    // The feeds of the room as Janus lists them: id and display.
    std::vector<std::pair<std::string, std::string>> feeds() const {
        const auto listed = videoroom({{"request", "listparticipants"}, {"room", "lumetra-room"}});
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& feed : listed.value("participants", nlohmann::json::array()))
            out.emplace_back(feed.value("id", ""), feed.value("display", ""));
        return out;
    }

    // The videoroom's forwarders, publisher by publisher, as Janus lists them.
    nlohmann::json forwarders() const {
        return videoroom({{"request", "listforwarders"},
                          {"room", "lumetra-room"},
                          {"secret", secrets.roomSecret}})
            .value("publishers", nlohmann::json::array());
    }

    // What Janus knows of each handle's connection (ICE state, candidates, pending trickles),
    // for a failure's report.
    std::string handleReport() const {
        using json = nlohmann::json;
        std::string out;
        const auto sessions = admin("", {{"janus", "list_sessions"}});
        for (const auto& session : sessions.value("sessions", json::array())) {
            const std::string sessionPath = "/" + session.dump();
            const auto handles = admin(sessionPath, {{"janus", "list_handles"}});
            for (const auto& handle : handles.value("handles", json::array())) {
                const auto info =
                    admin(sessionPath + "/" + handle.dump(), {{"janus", "handle_info"}});
                out += info.value("info", json::object()).dump().substr(0, 3000) + "\n";
            }
        }
        return out;
    }

    // What Janus's videoroom tells of each subscriber handle.
    std::vector<nlohmann::json> subscriberInfos() const {
        using json = nlohmann::json;
        std::vector<json> out;
        const auto sessions = admin("", {{"janus", "list_sessions"}});
        for (const auto& session : sessions.value("sessions", json::array())) {
            const std::string sessionPath = "/" + session.dump();
            const auto handles = admin(sessionPath, {{"janus", "list_handles"}});
            for (const auto& handle : handles.value("handles", json::array())) {
                auto info = admin(sessionPath + "/" + handle.dump(), {{"janus", "handle_info"}})
                                .value("info", json::object())
                                .value("plugin_specific", json::object());
                if (info.value("type", "") == "subscriber")
                    out.push_back(std::move(info));
            }
        }
        return out;
    }

    // The feed each subscriber handle receives, one entry a handle ("" for a handle without a
    // stream yet).
    std::vector<std::string> subscriberFeeds() const {
        std::vector<std::string> out;
        for (const auto& info : subscriberInfos()) {
            std::string feed;
            for (const auto& stream : info.value("streams", nlohmann::json::array())) {
                if (stream.contains("feed_id"))
                    feed = stream.value("feed_id", std::string());
            }
            out.push_back(feed);
        }
        return out;
    }

    // The simulcast layer each subscriber handle asks Janus for, by the feed it receives.
    std::map<std::string, int> substreamTargets() const {
        using json = nlohmann::json;
        std::map<std::string, int> out;
        for (const auto& info : subscriberInfos()) {
            for (const auto& stream : info.value("streams", json::array())) {
                const auto simulcast = stream.value("simulcast", json::object());
                if (stream.contains("feed_id") && simulcast.contains("substream-target"))
                    out[stream.value("feed_id", std::string())] =
                        simulcast.value("substream-target", -1);
            }
        }
        return out;
    }

    bool running() const {
        return manager->state().kind == ServerProcessManager::State::Kind::running;
    }
    // Runs the manager's queue in step with real time until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, double seconds) {
        const auto start = Clock::now();
        auto last = start;
        while (!condition()) {
            const auto now = Clock::now();
            queue->advance(std::chrono::duration<double>(now - last).count());
            last = now;
            if (now - start > std::chrono::duration<double>(seconds))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    JanusPorts ports;
    ServerCredentials credentials;
    JanusSecrets secrets;
    JanusAccess access;
    std::shared_ptr<ServerCredentialsStore> store;
    std::shared_ptr<RotatingLogFile> log;
    std::shared_ptr<ServerProcessManager> manager;
};

}  // namespace lumetra::testing
