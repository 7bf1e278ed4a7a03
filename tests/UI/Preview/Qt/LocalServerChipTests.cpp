/*
 * Checks the local server's banner twice: first as a plain function from state and times to texts
 * and flags, then through the chip widget that shows it. The second test wires a real manager to
 * collaborators with fixed answers, so that starting the server runs into a launch failure without
 * a child process. The failure then travels from the manager to the chip's banner, and clicks
 * travel back, either to the callback that opens the guide or to the manager for another launch.
 */
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/ChipButton.h"
#include "UI/Preview/LocalServerBanner.h"
#include "UI/Preview/Qt/LocalServerChip.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using State = ServerProcessManager::State;
using Severity = LocalServerBanner::Severity;

TEST(LocalServerBannerPresenter, ChoosesTheBannerByState) {
    const auto failed = LocalServerBannerPresenter::banner(State::failed("x"), std::nullopt, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed,
              (LocalServerBanner{"Server failed",
                                 "Server failed: x\nClick for Network & Pairing Troubleshooting, "
                                 "or press Retry.",
                                 Severity::error, true, true, false}));
    EXPECT_EQ(LocalServerBannerPresenter::banner(State::notFound(""), std::nullopt, 0)->help,
              "Install the media server \u2014 the janus package is missing.");
    EXPECT_EQ(LocalServerBannerPresenter::banner(State::notFound("hint"), std::nullopt, 0)->help,
              "hint");
    // Started at 100.0 and asked at 110.5, the server has been starting for 10.5 s, which is over
    // the limit of 10. The same start asked at 110.0 gives no banner below, so exactly 10 s is
    // still in time.
    const auto slow = LocalServerBannerPresenter::banner(State::starting(), 100.0, 110.5);
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->text, "Server starting\u2026");
    EXPECT_EQ(slow->help,
              "The server has been starting for over 10 seconds. Click for Network & "
              "Pairing Troubleshooting.");
    EXPECT_EQ(slow->severity, Severity::warn);
    EXPECT_FALSE(slow->showsRetry);
    EXPECT_TRUE(slow->startingTooLong);
    EXPECT_FALSE(LocalServerBannerPresenter::banner(State::starting(), 100.0, 110.0));
    // Without a start time there is no elapsed time to judge, so even a huge clock value gives no
    // banner.
    EXPECT_FALSE(LocalServerBannerPresenter::banner(State::starting(), std::nullopt, 1e9));
    // A start at 0 and a clock at 1e9 would be far over the limit, yet the limit applies to the
    // starting state and not to these.
    for (const auto& quiet :
         {State::running(5), State::idle(), State::external(), State::stopped()}) {
        EXPECT_FALSE(LocalServerBannerPresenter::banner(quiet, 0, 1e9));
    }
    // One differing flag must make two banners unequal, or the whole-banner comparison above could
    // pass with a wrong flag.
    auto withoutRetry = *failed;
    withoutRetry.showsRetry = false;
    EXPECT_NE(withoutRetry, *failed);
}

// Refuses each launch with a fixed error and counts the attempts, so a test can tell that Retry
// reached the launcher again.
struct FailingLauncher final : ServerProcessLauncher {
    int launches = 0;
    std::expected<std::shared_ptr<ServerChildProcess>, std::string> launch(
        const std::string&, const std::vector<std::string>&, Handlers) override {
        ++launches;
        return std::unexpected(std::string("Permission denied"));
    }
};

TEST(LocalServerChip, ShowsFailureWithRetryAndOpensTheGuide) {
    testing::testApplication();
    auto queue = std::make_shared<ManualMainQueue>();
    testing::TempDir dir;
    auto launcher = std::make_shared<FailingLauncher>();
    ServerProcessManager::Settings settings;
    // The path names a program that exists on the test machine, so the start gets as far as the
    // launcher instead of ending as not found.
    settings.searchPaths = {"/bin/sh"};
    ServerProcessManager::Collaborators collaborators;
    collaborators.mainQueue = queue;
    collaborators.launcher = launcher;
    collaborators.portProbe = [](std::uint16_t) { return false; };
    collaborators.portFree = [](std::uint16_t) { return true; };
    auto manager = std::make_shared<ServerProcessManager>(
        std::make_shared<ServerCredentialsStore>(dir.path(), ServerCredentialsStore::Environment{},
                                                 PersistenceHealth::create(queue)),
        nullptr, settings, collaborators);
    // The chip's callbacks hold these two locals by reference, so they are declared before the
    // chip and outlive it.
    std::vector<std::string> opened;
    double now = 50;
    LocalServerChip chip(
        manager, [&](const std::string& path) { opened.push_back(path); }, [&] { return now; });
    chip.show();
    EXPECT_FALSE(chip.content().banner());
    EXPECT_TRUE(chip.content().isHidden());

    manager->start();
    // The banner is awaited because the chip need not have it yet when start() returns.
    ASSERT_TRUE(testing::runUntil([&] { return chip.content().banner().has_value(); }));
    EXPECT_EQ(chip.content().banner()->text, "Server failed");
    EXPECT_TRUE(chip.content().retryButton()->isVisibleTo(&chip));
    EXPECT_EQ(chip.content().chipArea()->toolTip().toStdString(),
              "Server failed: Permission denied\nClick for Network & Pairing Troubleshooting, or "
              "press Retry.");
    static_cast<QAbstractButton*>(chip.content().chipArea())->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"Help/Troubleshooting.md"}));
    chip.content().retryButton()->click();
    // One launch came from start() and one from Retry.
    EXPECT_EQ(launcher->launches, 2);
}

}  // namespace
}  // namespace lumetra
