/*
 * Checks the offer to add the running copy to the applications menu: when the driver makes it,
 * which conditions allow it, and how the mover writes and reads the desktop entry. The driver
 * tests advance a manual queue, so they never wait in real time. The mover tests that write files
 * do so in temporary folders. One of them launches the entry it wrote, so it needs gio and
 * desktop-file-validate on the machine.
 */
#include "UI/Updates/MoveToApplications.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using MoveToApplicationsMover::Places;

// The callbacks capture this, so the fixture must stay in place and outlive the driver. They read
// the flags when called, which lets a test change showLive or onboarding after make().
struct DriverFixture {
    ManualMainQueue queue;
    bool showLive = false;
    bool onboarding = false;
    int offers = 0;
    std::unique_ptr<MoveToApplicationsSchedulerDriver> make(bool serverRunning) {
        return std::make_unique<MoveToApplicationsSchedulerDriver>(
            queue, serverRunning, [this] { return showLive; }, [this] { return onboarding; },
            [this] { ++offers; });
    }
};

TEST(MoveToApplicationsSchedulerDriver, OffersOnceWhenTheServerRunsOrAfterFiveSeconds) {
    DriverFixture f;
    auto driver = f.make(false);
    // Stops just short of the five-second wait; the next step brings the total to 5.1 and passes
    // it.
    f.queue.advance(4.9);
    EXPECT_EQ(f.offers, 0);
    f.queue.advance(0.2);
    EXPECT_EQ(f.offers, 1);
    // The timer has already used the one offer, so a server that starts later must not bring a
    // second.
    driver->serverRunningChanged(true);
    EXPECT_EQ(f.offers, 1);

    DriverFixture g;
    auto early = g.make(false);
    g.queue.advance(1);
    early->serverRunningChanged(true);
    EXPECT_EQ(g.offers, 1);
    // The server's start at one second used the offer. Running on to eleven seconds must not add
    // another, and no timer may stay queued.
    g.queue.advance(10);
    EXPECT_EQ(g.offers, 1);
    EXPECT_EQ(g.queue.pendingCount(), 0u);
}

TEST(MoveToApplicationsSchedulerDriver, TheOnboardingOrALiveShowSkipsTheOfferForTheLaunch) {
    testing::LogCapture log;
    DriverFixture f;
    f.onboarding = true;
    // The server already runs, so the decision falls during construction, while onboarding is
    // showing, and it is final. Hiding the onboarding, reporting the server again and passing five
    // seconds must not revive the offer.
    auto driver = f.make(true);
    EXPECT_TRUE(driver->finished());
    f.onboarding = false;
    driver->serverRunningChanged(true);
    f.queue.advance(10);
    EXPECT_EQ(f.offers, 0);
    EXPECT_EQ(log.count(LogCategory::updates,
                        "move-to-Applications offer skipped (onboarding or show live)"),
              1u);

    DriverFixture g;
    auto live = g.make(false);
    // Set after make(), so the driver has to ask about the live show when the timer fires, not
    // when it is built.
    g.showLive = true;
    g.queue.advance(6);
    EXPECT_EQ(g.offers, 0);
}

TEST(MoveToApplicationsPrompt, OffersOnlyAReleaseCopyOutsideThePackagedPlaces) {
    using MoveToApplicationsPrompt::Conditions;
    const Conditions offered{true, false, false, false, InstallLocation::other, false};
    EXPECT_TRUE(MoveToApplicationsPrompt::shouldOffer(offered));
    // Starts each time from the conditions that do get the offer and changes one field, so a
    // refusal can be put down to that field alone.
    auto with = [&](auto change) {
        Conditions c = offered;
        change(c);
        return MoveToApplicationsPrompt::shouldOffer(c);
    };
    EXPECT_FALSE(with([](Conditions& c) { c.productionConfiguration = false; }));
    EXPECT_FALSE(with([](Conditions& c) { c.suppressed = true; }));
    EXPECT_FALSE(with([](Conditions& c) { c.showLive = true; }));
    EXPECT_FALSE(with([](Conditions& c) { c.onboardingVisible = true; }));
    EXPECT_FALSE(with([](Conditions& c) { c.location = InstallLocation::applications; }));
    EXPECT_FALSE(with([](Conditions& c) { c.location = InstallLocation::userApplications; }));
    EXPECT_FALSE(with([](Conditions& c) { c.entryStartsThisCopy = true; }));
    // A copy on a disk image still gets the offer, unlike one in either applications location.
    EXPECT_TRUE(with([](Conditions& c) { c.location = InstallLocation::diskImage; }));
    EXPECT_EQ(MoveToApplicationsPrompt::informativeText(InstallLocation::translocated),
              "LUMETRA is running from Downloads. Add it to the applications menu so you can "
              "start it from there; nothing is moved.");
}

TEST(MoveToApplicationsMover, ExecArgumentQuotesAndRoundTrips) {
    // Two layers of escaping add up. Quoting puts a backslash before a dollar sign, double quote,
    // backtick or backslash, and the entry's string format then doubles each backslash. A dollar
    // sign thus gets two backslashes in front, and a single backslash becomes four. A percent sign
    // is doubled because a single one starts a field code, so 50% is written 50%%. Spaces and
    // apostrophes need only the surrounding quotes.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/opt/x/lumetra", "\"/opt/x/lumetra\""},
        {"/home/a b/it's $HOME/50%/lumetra", "\"/home/a b/it's \\\\$HOME/50%%/lumetra\""},
        {"/q\"/back\\slash/`x`", "\"/q\\\\\"/back\\\\\\\\slash/\\\\`x\\\\`\""},
    };
    for (const auto& [path, argument] : cases) {
        EXPECT_EQ(MoveToApplicationsMover::execArgument(path), argument);
        const auto entry = MoveToApplicationsMover::desktopEntry(path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(MoveToApplicationsMover::execProgram(*entry), path);
    }
    // A newline would end the Exec line, so such a path gives no argument at all.
    EXPECT_FALSE(MoveToApplicationsMover::execArgument("/tmp/new\nline"));
    // Entries written by others may leave the program unquoted: it ends at the first space and its
    // arguments are dropped. Exec counts only inside the [Desktop Entry] group.
    EXPECT_EQ(MoveToApplicationsMover::execProgram("[Desktop Entry]\nExec=lumetra --x %U\n"),
              "lumetra");
    EXPECT_FALSE(MoveToApplicationsMover::execProgram("[Other]\nExec=lumetra\n"));
}

// A stand-in executable at a path that needs every quoting rule, writing a marker when run.
fs::path writeStandIn(const fs::path& folder, const fs::path& marker) {
    const fs::path dir = folder / "It's a $HOME 100% copy";
    fs::create_directories(dir);
    const fs::path program = dir / "lumetra";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before anything runs it. The marker path goes between single quotes and must not
    // contain one.
    std::ofstream(program) << "#!/bin/sh\necho ran > '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(MoveToApplicationsMover, AddWritesAValidEntryThatLaunchesThisCopy) {
    testing::TempDir dir;
    const fs::path marker = dir / "marker";
    const fs::path program = writeStandIn(dir.path(), marker);
    const Places places = Places::under(dir / "data");
    // Nothing has been written yet, so a missing entry has to read as false and not as an error.
    EXPECT_FALSE(MoveToApplicationsMover::entryStartsExecutable(places, program));

    const auto added = MoveToApplicationsMover::add(program, {"<svg/>", "png"}, places);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, places.applications / "lumetra.desktop");
    EXPECT_EQ(readTextFile(places.scalableIcon), "<svg/>");
    EXPECT_EQ(readTextFile(places.pngIcon), "png");
    EXPECT_TRUE(MoveToApplicationsMover::entryStartsExecutable(places, program));
    // The entry must name this very file; another program that is also called lumetra does not
    // count.
    EXPECT_FALSE(MoveToApplicationsMover::entryStartsExecutable(places, "/usr/bin/lumetra"));

    const auto validate = testing::runProgram("desktop-file-validate", {added->string()});
    EXPECT_EQ(validate.status, 0) << validate.output << validate.errors;

    // Not through runProgram, which ends whatever its program started: gio starts the program
    // detached, and the test waits for that program's marker.
    const pid_t gio = testing::spawnProcess(testing::findOnPath("gio"), {"launch", added->string()},
                                            testing::environmentWithout({}),
                                            (dir / "gio.out").string());
    ASSERT_GT(gio, 0);
    const auto launch = testing::waitProcessFor(gio, 30);
    ASSERT_TRUE(launch && WIFEXITED(*launch) && WEXITSTATUS(*launch) == 0)
        << readFirstLine(dir / "gio.out").value_or("");
    // A zero status from gio does not show that the detached program has run yet, so this polls
    // for its marker. After five seconds the loop gives up and the check below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readFirstLine(marker), "ran");
}

TEST(MoveToApplicationsMover, AFailureLeavesNothingThisAttemptWrote) {
    testing::TempDir dir;
    const fs::path program = writeStandIn(dir.path(), dir / "marker");
    const Places places = Places::under(dir / "data");
    // An icon that stood there before comes back as it was.
    ASSERT_TRUE(makeDirectories(places.pngIcon.parent_path()));
    ASSERT_TRUE(writeFileAtomically(places.pngIcon, std::string_view("old")));
    // A file where the applications folder should be: the entry cannot be written.
    ASSERT_TRUE(writeFileAtomically(places.applications, std::string_view("")));

    const auto failed = MoveToApplicationsMover::add(program, {"<svg/>", "png"}, places);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), MoveToApplicationsError::installFailed);
    // No icon stood here before, so undoing the attempt means removing the file, while the png is
    // put back with its old content.
    EXPECT_FALSE(fs::exists(places.scalableIcon));
    EXPECT_EQ(readTextFile(places.pngIcon), "old");

    // An icon folder that cannot be made fails as copyFailed.
    testing::TempDir other;
    const Places blocked = Places::under(other / "data");
    ASSERT_TRUE(makeDirectories(other / "data"));
    // A plain file named icons stands where a folder is needed, so the folders below it cannot be
    // made.
    ASSERT_TRUE(writeFileAtomically(other / "data" / "icons", std::string_view("")));
    const auto copy = MoveToApplicationsMover::add(program, {"<svg/>", "png"}, blocked);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), MoveToApplicationsError::copyFailed);
    // The applications folder did not exist before this attempt, so a failure at the icons must
    // not leave one behind.
    EXPECT_FALSE(fs::exists(blocked.applications));
}

}  // namespace
}  // namespace lumetra
