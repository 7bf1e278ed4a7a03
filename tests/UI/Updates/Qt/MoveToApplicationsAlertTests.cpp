/*
 * Runs the offer to add this copy to the applications menu against a temporary data folder, with
 * the dialog replaced by a callback that counts and answers. A test starts from inputs() that lead
 * to the question, changes the reply or one condition, then checks the return value, the files and
 * the log. The defaults belong to the fixture, so two offers in one test share them as two
 * launches would.
 */
#include "UI/Updates/Qt/MoveToApplicationsAlert.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/Kit/Qt/TransientHUD.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

struct MoveToApplicationsAlertTest : ::testing::Test {
    MoveToApplicationsAlertTest() {
        testing::testApplication();
        queue.adoptCurrentThread();
    }
    // Declared before defaults, whose initializer builds a path from it.
    lumetra::testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    ManualMainQueue queue;
    int asked = 0;
    // First is the wish to add the entry, second is "don't ask again".
    std::pair<bool, bool> reply{true, false};
    MoveToApplicationsAlert::Inputs inputs() {
        MoveToApplicationsAlert::Inputs in;
        in.defaults = &defaults;
        in.productionConfiguration = true;
        in.isShowLive = [] { return false; };
        in.isOnboardingVisible = [] { return false; };
        in.executable = dir / "Lumetra copy" / "lumetra";
        in.dataHome = dir / "data";
        in.icons = {"<svg/>", "png"};
        in.queue = &queue;
        // Reads reply at the time of the call, so a test may set it before or after it takes the
        // inputs.
        in.answer = [this] {
            ++asked;
            return reply;
        };
        return in;
    }
};

TEST_F(MoveToApplicationsAlertTest, AddingWritesTheEntryAndTheNextLaunchOffersNothing) {
    testing::LogCapture log;
    EXPECT_TRUE(MoveToApplicationsAlert::offerIfNeeded(inputs()));
    EXPECT_EQ(asked, 1);
    const fs::path entry = dir / "data" / "applications" / "lumetra.desktop";
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(log.count(LogCategory::updates, "added to Applications: " + entry.string()), 1u);
    ASSERT_NE(TransientHUD::panel(), nullptr);
    queue.advance(2);
    // The entry already starts this copy.
    EXPECT_FALSE(MoveToApplicationsAlert::offerIfNeeded(inputs()));
    EXPECT_EQ(asked, 1);
}

TEST_F(MoveToApplicationsAlertTest, NotNowWithDontAskAgainSuppressesLaterOffers) {
    reply = {false, true};
    // True means the question was put, even though the answer was no and nothing is installed.
    EXPECT_TRUE(MoveToApplicationsAlert::offerIfNeeded(inputs()));
    EXPECT_FALSE(fs::exists(dir / "data" / "applications"));
    EXPECT_EQ(defaults.boolean("moveToApplications.suppressed"), true);
    EXPECT_FALSE(MoveToApplicationsAlert::offerIfNeeded(inputs()));
    EXPECT_EQ(asked, 1);
}

TEST_F(MoveToApplicationsAlertTest, AnUnwritableApplicationsFolderLeavesNoFile) {
    testing::LogCapture log;
    ASSERT_TRUE(makeDirectories(dir / "data"));
    // A plain file takes the folder's name, so creating lumetra.desktop below it fails even for
    // root, whom permission bits would not stop.
    ASSERT_TRUE(writeFileAtomically(dir / "data" / "applications", std::string_view("")));
    EXPECT_TRUE(MoveToApplicationsAlert::offerIfNeeded(inputs()));
    EXPECT_EQ(log.count(LogCategory::updates, "add to Applications failed: installFailed"), 1u);
    // The icons live outside the blocked folder and could have been written, so a failed entry
    // must not leave them behind.
    EXPECT_FALSE(
        fs::exists(dir / "data" / "icons" / "hicolor" / "scalable" / "apps" / "lumetra.svg"));
    EXPECT_FALSE(
        fs::exists(dir / "data" / "icons" / "hicolor" / "256x256" / "apps" / "lumetra.png"));
}

TEST_F(MoveToApplicationsAlertTest, ADevelopmentBuildOrAPackagedCopyIsNeverAsked) {
    auto development = inputs();
    development.productionConfiguration = false;
    EXPECT_FALSE(MoveToApplicationsAlert::offerIfNeeded(development));
    auto packaged = inputs();
    packaged.executable = "/usr/bin/lumetra";
    EXPECT_FALSE(MoveToApplicationsAlert::offerIfNeeded(packaged));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace lumetra
