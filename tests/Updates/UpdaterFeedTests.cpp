#include "Updates/UpdateController.h"

#include "Platform/Crypto/Digest.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "Updates/UpdateFeedServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace lumetra {
namespace {

using Code = UpdateError::Code;

// The updater's windows, answering every offer with one choice.
struct ScriptedWindows final : UpdateUserDriver {
    UpdateChoice answer = UpdateChoice::install;
    std::vector<std::string> shown;
    std::filesystem::path ready;
    int progressReports = 0;

    void showUpdateFound(const std::string& version,
                         std::function<void(UpdateChoice)> reply) override {
        shown.push_back("offer " + version);
        reply(answer);
    }
    void showDownloadProgress(std::uint64_t, std::uint64_t) override { ++progressReports; }
    void showUpdateReady(const std::string& version, const std::filesystem::path& file) override {
        shown.push_back("ready " + version);
        ready = file;
    }
    void showUpToDate(const std::string& version) override {
        shown.push_back("up to date " + version);
    }
    void showError(const UpdateError& error) override {
        shown.push_back("error " + std::to_string(error.number()));
    }
};

class UpdaterFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.failure();
        archive.assign(40000, 'a');
        for (std::size_t i = 0; i < archive.size(); ++i)
            archive[i] = static_cast<char>('a' + i % 26);
        writeArchive();
    }

    void writeArchive() {
        std::ofstream(server.site() / "Lumetra-1.4.0.tar.gz", std::ios::binary) << archive;
    }

    UpdateItem item(const std::string& version) const {
        UpdateItem made{version, server.httpsURL("/Lumetra-1.4.0.tar.gz"), archive.size(),
                        hexString(sha256(archive)), ""};
        return made;
    }
    // Writes feed.json with the items, each signed by signer.
    void publish(std::vector<UpdateItem> items, const testing::TestSigningKey& signer) {
        nlohmann::json list = nlohmann::json::array();
        for (UpdateItem& entry : items) {
            entry.signature = signer.sign(entry.canonicalText());
            list.push_back({{"version", entry.version},
                            {"url", entry.url},
                            {"length", entry.length},
                            {"sha256", entry.sha256},
                            {"signature", entry.signature}});
        }
        std::ofstream(server.site() / "feed.json") << nlohmann::json{{"items", list}}.dump();
    }

    std::unique_ptr<UpdateController> makeController(const std::string& feed,
                                                     std::string authority = {}) {
        auto controller = std::make_unique<UpdateController>(
            UpdateBundle{feed, key.publicKeyBase64(), "1.2.0"},
            UpdateController::Environment{
                &queue, &defaults, downloads,
                authority.empty() ? server.authorityFile().string() : authority});
        if (controller->controller())
            controller->controller()->setUserDriver(&windows);
        queue.runUntilIdle();
        return controller;
    }

    // Runs the main queue until the updater is idle again (the feed and archive come over real
    // sockets).
    bool settle(UpdateController& updates) {
        for (int i = 0; i < 10000; ++i) {
            queue.runUntilIdle();
            if (updates.canCheckForUpdates() && updates.controller()->canCheckForUpdates())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<std::filesystem::path> downloaded() const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(downloads))
            for (const auto& entry : std::filesystem::directory_iterator(downloads))
                files.push_back(entry.path().filename());
        return files;
    }

    testing::UpdateFeedServer server;
    testing::TestSigningKey key;
    testing::TempDir folder;
    std::filesystem::path downloads = folder / "Downloads";
    ManualMainQueue queue;
    UserDefaults defaults{folder / "defaults.json"};
    ScriptedWindows windows;
    std::string archive;
};

TEST_F(UpdaterFeedTest, ANewerSignedVersionIsOfferedAndInstallLeavesTheVerifiedArchive) {
    publish({item("1.1.0"), item("1.4.0"), item("1.3.9")}, key);
    auto updates = makeController(server.httpsURL("/feed.json"));
    updates->controller()->checkForUpdates();
    ASSERT_TRUE(settle(*updates));

    EXPECT_EQ(windows.shown, (std::vector<std::string>{"offer 1.4.0", "ready 1.4.0"}));
    EXPECT_EQ(downloaded(), (std::vector<std::filesystem::path>{"Lumetra-1.4.0.tar.gz"}));
    EXPECT_EQ(windows.ready, downloads / "Lumetra-1.4.0.tar.gz");
    EXPECT_EQ(testing::readText(windows.ready), archive);
    struct stat status {};
    ASSERT_EQ(::stat(windows.ready.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "private to the user";
    EXPECT_GT(windows.progressReports, 0);
    EXPECT_EQ(updates->activityRecorder.activity.lastResult, "Update 1.4.0 found");
    EXPECT_EQ(updates->activityRecorder.activity.lastDecision, "install for 1.4.0");
    EXPECT_TRUE(updates->activityRecorder.activity.lastCheckDate.has_value());
}

TEST_F(UpdaterFeedTest, WhatDoesNotVerifyIsRefusedWithItsCodeAndLeavesNothing) {
    const testing::TestSigningKey stranger;
    // The system's authorities, as a release trusts them: none of them issued the test's.
    const std::string systemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string feed;
        std::string authority;
        Code code;
    };
    const std::vector<Case> cases = {
        {"a changed byte",
         [&] {
             std::string changed = archive;
             changed[1234] ^= 1;
             std::ofstream(server.site() / "Lumetra-1.4.0.tar.gz", std::ios::binary) << changed;
             publish({item("1.4.0")}, key);
         },
         "/feed.json",
         {},
         Code::digestMismatch},
        {"another key",
         [&] { publish({item("1.4.0")}, stranger); },
         "/feed.json",
         {},
         Code::badSignature},
        {"a longer declared length",
         [&] {
             UpdateItem longer = item("1.4.0");
             longer.length += 1;
             publish({longer}, key);
         },
         "/feed.json",
         {},
         Code::lengthMismatch},
        {"a shorter declared length",
         [&] {
             UpdateItem shorter = item("1.4.0");
             shorter.length -= 1;
             publish({shorter}, key);
         },
         "/feed.json",
         {},
         Code::lengthMismatch},
        {"an untrusted certificate", [&] { publish({item("1.4.0")}, key); }, "/feed.json",
         systemAuthorities, Code::untrustedCertificate},
        {"a redirect to http",
         [&] { publish({item("1.4.0")}, key); },
         "/redirect-to-http",
         {},
         Code::insecureRedirect},
        {"a feed over 1 MiB",
         [&] {
             publish({item("1.4.0")}, key);
             const std::string feed = testing::readText(server.site() / "feed.json");
             std::ofstream(server.site() / "feed.json") << std::string(1 << 20, ' ') << feed;
         },
         "/feed.json",
         {},
         Code::feedTooLarge},
        {"a version that names a folder",
         [&] { publish({item("../1.4.0")}, key); },
         "/feed.json",
         {},
         Code::invalidVersion},
    };
    for (const Case& c : cases) {
        writeArchive();
        windows.shown.clear();
        c.arrange();
        auto updates = makeController(server.httpsURL(c.feed), c.authority);
        updates->controller()->checkForUpdates();
        ASSERT_TRUE(settle(*updates)) << c.name;
        EXPECT_EQ(updates->activityRecorder.activity.lastResult,
                  "Error (LumetraUpdates " + std::to_string(static_cast<int>(c.code)) + ")")
            << c.name;
        ASSERT_FALSE(windows.shown.empty()) << c.name;
        EXPECT_EQ(windows.shown.back(), "error " + std::to_string(static_cast<int>(c.code)))
            << c.name;
        EXPECT_TRUE(downloaded().empty()) << c.name << ": nothing left behind";
    }
}

TEST_F(UpdaterFeedTest, NothingNewerIsNoUpdateAndASkippedVersionIsNotOfferedAgain) {
    publish({item("1.2.0"), item("1.0.5")}, key);
    auto updates = makeController(server.httpsURL("/feed.json"));
    updates->controller()->checkForUpdates();
    ASSERT_TRUE(settle(*updates));
    EXPECT_EQ(updates->activityRecorder.activity.lastResult, "No update (LumetraUpdates 1)");
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"up to date 1.2.0"}));

    publish({item("1.4.0")}, key);
    windows.answer = UpdateChoice::skip;
    updates->controller()->checkForUpdates();
    ASSERT_TRUE(settle(*updates));
    EXPECT_EQ(updates->controller()->skippedVersion(), "1.4.0");
    windows.shown.clear();
    updates->controller()->checkForUpdatesInBackground();
    ASSERT_TRUE(settle(*updates));
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_EQ(updates->activityRecorder.activity.lastResult, "No update (LumetraUpdates 1)");
    EXPECT_TRUE(downloaded().empty());
}

TEST_F(UpdaterFeedTest, AScheduledFindWaitsOutALiveShowAndTheUserStartedCheckPresentsIt) {
    publish({item("1.4.0")}, key);
    auto updates = makeController(server.httpsURL("/feed.json"));
    bool live = true;
    updates->isShowLive = [&] { return live; };
    testing::LogCapture log;
    updates->controller()->checkForUpdatesInBackground();
    ASSERT_TRUE(settle(*updates));
    EXPECT_TRUE(windows.shown.empty()) << "no window over the show";
    EXPECT_EQ(updates->pendingUpdateVersion(), "1.4.0");
    EXPECT_EQ(log.count(LogCategory::updates, "scheduled update 1.4.0 deferred"), 1u);
    const auto feedRequests = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("/feed.json") != std::string::npos;
        });
    };
    EXPECT_EQ(feedRequests(server.requestsOnceLogged("/feed.json")), 1);

    // Still live: the operator's own check is never deferred, and offers the held-back find.
    updates->controller()->checkForUpdates();
    ASSERT_TRUE(settle(*updates));
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"offer 1.4.0", "ready 1.4.0"}));
    EXPECT_EQ(updates->pendingUpdateVersion(), std::nullopt);
    const auto lines = server.requestsOnceLogged("/Lumetra-1.4.0.tar.gz");
    EXPECT_EQ(feedRequests(lines), 1) << "the archive only; no second feed";
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(UpdaterFeedTest, ABuildWithoutAnHTTPSFeedMakesNoRequest) {
    publish({item("1.4.0")}, key);
    auto updates = makeController(server.httpURL("/feed.json"));
    EXPECT_FALSE(updates->isConfigured());
    EXPECT_EQ(updates->controller(), nullptr);
    queue.advance(Updater::checkInterval * 2);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lumetra
