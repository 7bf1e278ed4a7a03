/*
 * Runs the crash prompt on a hand-advanced queue and a defaults file in a temporary folder, so
 * time moves only when a test moves it. A prompt is built from the outcome of the previous session
 * and told that its window appeared; the tests then read the pending report, the stored answer,
 * the opened mails and the held export. An answer is stored under the record's name, so checking
 * it across launches means flushing the defaults and loading them again before the next prompt is
 * made.
 */
#include "UI/Diagnostics/CrashReportPrompt.h"

#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumetra {
namespace {

using Outcome = CrashCapture::PreviousSessionOutcome;

struct PromptTest : ::testing::Test {
    testing::TempDir folder;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder / "d.json");
    ManualMainQueue queue;
    bool live = false;
    std::vector<std::string> opened;
    // Keeps the export's completion callback instead of calling it, so a test decides when the
    // bundle counts as finished.
    std::function<void()> pendingExport;

    std::shared_ptr<CrashReportPrompt> make(Outcome outcome) {
        CrashReportPrompt::Actions actions;
        actions.openContact = [this](const std::string& report) { opened.push_back(report); };
        auto prompt = CrashReportPrompt::make(std::move(outcome), *defaults, queue, actions);
        // The lambda reads the member on each call, so flipping live later changes what the prompt
        // sees at its next look.
        prompt->windowAppeared([this] { return live; },
                               [this](std::function<void()> done) { pendingExport = done; });
        return prompt;
    }

    // A new launch over the same defaults file.
    void relaunch() {
        // The flush has to come before the file is opened again, or the new object could load it
        // without the latest answers. A failed ASSERT here leaves only relaunch, not the calling
        // test.
        ASSERT_TRUE(defaults->flush());
        defaults = std::make_unique<UserDefaults>(folder / "d.json");
    }
};

TEST_F(PromptTest, OnlyAnUnansweredCrashOrStallIsOffered) {
    EXPECT_FALSE(make(Outcome::clean())->pendingReport());
    EXPECT_FALSE(make(Outcome::uncleanNoTrace())->pendingReport());

    const auto crashed = make(Outcome::crashed("crash-a.txt"));
    EXPECT_EQ(crashed->pendingReport(), "crash-a.txt");
    EXPECT_EQ(crashed->title(), "LUMETRA quit unexpectedly last time");
    const auto stalled = make(Outcome::stalled("crash-b.txt"));
    EXPECT_EQ(stalled->title(), "LUMETRA stopped responding for a while last time");
    EXPECT_EQ(CrashReportPrompt::message("help@example.invalid"),
              "Nothing is sent automatically. Send Report creates a redacted support bundle and "
              "opens an email to help@example.invalid.");

    crashed->windowAppeared([] { return false; }, {});
    crashed->notNow();
    EXPECT_FALSE(crashed->pendingReport());
    crashed->windowAppeared([] { return false; }, {});
    EXPECT_FALSE(crashed->pendingReport()) << "a second appearance evaluates nothing";
    EXPECT_TRUE(opened.empty()) << "Not Now opens no mail";

    relaunch();
    EXPECT_FALSE(make(Outcome::crashed("crash-a.txt"))->pendingReport()) << "answered";
    EXPECT_TRUE(make(Outcome::crashed("crash-c.txt"))->pendingReport()) << "a later record";
}

TEST_F(PromptTest, DontAskAgainTurnsTheOfferOffForEveryRecord) {
    make(Outcome::crashed("crash-a.txt"))->dontAskAgain();
    relaunch();
    // Both values are written by the one answer. Since crash-z.txt was never acknowledged, only
    // the disabled flag can hold it back below.
    EXPECT_EQ(defaults->boolean(CrashReportPrompt::disabledKey), true);
    EXPECT_EQ(defaults->string(CrashReportPrompt::acknowledgedKey), "crash-a.txt");
    EXPECT_FALSE(make(Outcome::stalled("crash-z.txt"))->pendingReport());
}

TEST_F(PromptTest, ALiveShowHoldsTheOfferBackAndItComesWithinFiveSecondsAfter) {
    live = true;
    const auto prompt = make(Outcome::crashed("crash-a.txt"));
    // A look that falls within these 30 seconds finds the show live and has to leave another look
    // behind, otherwise nothing would come after live turns false.
    queue.advance(30);
    EXPECT_FALSE(prompt->pendingReport());
    live = false;
    queue.advance(CrashReportPrompt::lookAgainSeconds);
    EXPECT_EQ(prompt->pendingReport(), "crash-a.txt");

    live = true;
    // The shared pointer from make dies at the end of this statement, so an expired weak pointer
    // proves that the queued look does not own the prompt.
    std::weak_ptr<CrashReportPrompt> gone = make(Outcome::crashed("crash-b.txt"));
    EXPECT_TRUE(gone.expired());
    live = false;
    queue.advance(10);  // the held work item finds no prompt
}

TEST_F(PromptTest, SendReportAnswersFirstThenExportsThenOpensTheMail) {
    const auto prompt = make(Outcome::crashed("crash-a.txt"));
    int changes = 0;
    auto subscription = prompt->pendingReportChanged.connect([&] { ++changes; });
    prompt->sendReport();
    EXPECT_FALSE(prompt->pendingReport());
    EXPECT_EQ(changes, 1);
    // The record counts as answered while the export is still unfinished.
    EXPECT_EQ(defaults->string(CrashReportPrompt::acknowledgedKey), "crash-a.txt");
    ASSERT_TRUE(pendingExport);
    EXPECT_TRUE(opened.empty()) << "the mail waits for the bundle";
    // The exchange leaves pendingExport definitely empty, so a second export request would show up
    // in it.
    auto finish = std::exchange(pendingExport, {});
    prompt->sendReport();
    EXPECT_FALSE(pendingExport) << "a second press finds nothing pending";
    finish();
    EXPECT_EQ(opened, std::vector<std::string>{"crash-a.txt"});
}

}  // namespace
}  // namespace lumetra
