#include "Diagnostics/DiagnosticsActions.h"
#include "Diagnostics/DiagnosticsPersistence.h"

#include "Diagnostics/DevDiagnosticsDump.h"
#include "Diagnostics/SupportBundle.h"
#include "Persistence/AppStorage.h"
#include "Platform/Process/SubprocessRunner.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Report = DiagnosticsActions::Report;

struct ActionsTest : ::testing::Test {
    ManualMainQueue queue;
    std::shared_ptr<DiagnosticsActions> actions = DiagnosticsActions::make(queue);
    std::vector<std::string> copied;
    std::vector<std::string> failures;
    int announced = 0;
    std::vector<std::function<void(DiagnosticsActions::ExportResult)>> exports;

    void SetUp() override {
        actions->copyWriter = [this](const std::string& text) { copied.push_back(text); };
        actions->copyAnnouncer = [this] { ++announced; };
        actions->failureAnnouncer = [this](const std::string& reason) {
            failures.push_back(reason);
        };
        actions->exporter = [this](Report,
                                   std::function<void(DiagnosticsActions::ExportResult)> done) {
            exports.push_back(std::move(done));
        };
        actions->setProvider([] { return Report{"the report", {}, {}}; });
    }

    // Runs the main queue and the work queue until neither has anything left.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            queue.runUntilIdle();
            actions->drainWork();
        }
        queue.runUntilIdle();
    }
};

TEST_F(ActionsTest, WithoutAProviderNothingStarts) {
    actions->setProvider({});
    EXPECT_FALSE(actions->copyDiagnostics(true));
    EXPECT_FALSE(actions->exportSupportBundle(true));
    settle();
    EXPECT_TRUE(copied.empty());
    EXPECT_TRUE(exports.empty());
}

TEST_F(ActionsTest, ACopyFlashesForTwoSecondsAfterTheLatestFlash) {
    ASSERT_TRUE(actions->copyDiagnostics(true));
    settle();
    EXPECT_EQ(copied, std::vector<std::string>{"the report"});
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(actions->showCopied());
    queue.advance(1.0);
    ASSERT_TRUE(actions->copyDiagnostics(false));  // the settings sheet: no announcement
    settle();
    EXPECT_EQ(announced, 1);
    queue.advance(1.5);
    EXPECT_TRUE(actions->showCopied()) << "the second flash cancelled the first reset";
    queue.advance(0.6);
    EXPECT_FALSE(actions->showCopied());
}

TEST_F(ActionsTest, AFailedExportPublishesItsReasonUntilTheNextExportStarts) {
    bool finished = false;
    ASSERT_TRUE(actions->exportSupportBundle(false, [&] { finished = true; }));
    settle();
    ASSERT_EQ(exports.size(), 1u);
    exports[0](std::unexpected(std::string("disk full")));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(actions->showExportFailed());
    EXPECT_EQ(actions->exportFailureReason(), "disk full");
    EXPECT_TRUE(failures.empty()) << "the settings sheet shows the reason itself";

    ASSERT_TRUE(actions->exportSupportBundle(true));
    settle();
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_FALSE(actions->showExportFailed()) << "cleared when the export starts";
    EXPECT_FALSE(actions->exportFailureReason());
    exports[1](std::unexpected(std::string("zip broke")));
    EXPECT_EQ(failures, std::vector<std::string>{"zip broke"}) << "the menu's export shows it";

    ASSERT_TRUE(actions->exportSupportBundle(true));
    settle();
    exports[2](fs::path("/tmp/x.zip"));
    EXPECT_FALSE(actions->showExportFailed());
    EXPECT_TRUE(actions->showExported());
    queue.advance(2.1);
    EXPECT_FALSE(actions->showExported());
}

TEST_F(ActionsTest, TheObjectGoneBeforeItsTaskRunsTouchesNothing) {
    ASSERT_TRUE(actions->copyDiagnostics(true));
    actions.reset();
    queue.runUntilIdle();
    EXPECT_TRUE(copied.empty());
}

TEST(DiagnosticsActionsCopy, ReportCopiesAreDatedOwnerOnlyAndTheNewestTwentyStay) {
    testing::TempDir folder;
    std::ofstream(folder / "crash-x.log") << "record";
    std::ofstream(folder / "diagnostics-0.log") << "other";
    const auto start = std::chrono::sys_days{std::chrono::March / 1 / 2026} +
                       std::chrono::hours(20) + std::chrono::minutes(15) +
                       std::chrono::milliseconds(7412);
    fs::path last;
    for (int i = 0; i < 21; ++i) {
        last = DiagnosticsPersistence::persist("copy " + std::to_string(i), folder.path(),
                                               start + std::chrono::seconds(i));
    }
    EXPECT_EQ(fs::path(DiagnosticsPersistence::persist("first", folder.path(), start)).filename(),
              "diagnostics-2026-03-01T20-15-07.412Z.txt");
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        copies += entry.path().extension() == ".txt" ? 1 : 0;
    }
    EXPECT_EQ(copies, 20);
    EXPECT_TRUE(fs::exists(last));
    EXPECT_TRUE(fs::exists(folder / "crash-x.log"));
    EXPECT_TRUE(fs::exists(folder / "diagnostics-0.log"));
    struct stat status {};
    ASSERT_EQ(::stat(last.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// One value of each kind that must never leave the machine, written where a session writes
// them; the export through the actions' own exporter, unzipped, holds none of them.
TEST(DiagnosticsActionsExport, TheBundleHoldsNothingSecret) {
    struct Seed {
        std::string value;
        bool known;  // in the known-secret list; otherwise only a pattern finds it
    };
    const std::vector<Seed> seeds = {
        {"APIk7Qw2Zx9Lm4Pt", true},                                      // media server API key
        {"sEcReT-9fj2k3l4m5n6o7p8q9r0s1t2u3v4", true},                   // its API secret
        {"janusAdm1nDer1vedSecret77", true},                             // a derived server secret
        {"ctltok-5c9e1a7b3d2f4e6a8b0c", true},                           // the control token
        {"live_4421907_aZbYcXdWeVfUgT", true},                           // a stream key
        {"joinS3cretQ8w7e6r5t4", true},                                  // web join secret
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjYW0ifQ.c2lnbmF0dXJl", true},  // a room token
        {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSj", false},             // inside key.pem
        {"tok_R4nd0mB34r3rV4lu3x", false},                               // after "Bearer "
        {"showrunner", false},                                           // the login name
        {"Dana Quill", false},                                           // the real name
        {"/home/showrunner", false},                                     // the home folder
        {"8.8.4.4", false},                                              // public IPv4
        {"2001:4860:4860::8888", false},                                 // public IPv6
        {"3c:22:fb:12:34:56", false},                                    // a hardware address
    };
    std::string leak;
    std::vector<std::string> known;
    for (const auto& seed : seeds) {
        if (seed.known) {
            known.push_back(seed.value);
        }
    }
    leak += "api_key=" + seeds[0].value + " api_secret=" + seeds[1].value + "\n";
    leak += "admin " + seeds[2].value + " control " + seeds[3].value + "\n";
    leak += "rtmp://a.example/live/" + seeds[4].value + " join=" + seeds[5].value + "\n";
    leak += "room token " + seeds[6].value + "\n";
    leak += "-----BEGIN PRIVATE KEY-----\n" + seeds[7].value + "\n-----END PRIVATE KEY-----\n";
    leak += "Authorization: Bearer " + seeds[8].value + "\n";
    leak += "user showrunner (Dana Quill) at /home/showrunner/Videos/show.mp4\n";
    leak += "peer 8.8.4.4 and 2001:4860:4860::8888 via 3c:22:fb:12:34:56\n";
    leak += "lan 192.168.1.20 camera-3 connected\n";

    RedactionContext context;
    context.userNames = {"showrunner", "Dana Quill"};
    context.homeFolder = "/home/showrunner";
    context.hostNames = {"stage-box", "stage-box.local"};

    const auto counts = SupportRedactor::redact(leak, context, known).counts;
    EXPECT_GT(counts.secretCount, 0);
    EXPECT_GT(counts.userCount, 0);
    EXPECT_GT(counts.homePathCount, 0);
    EXPECT_GT(counts.publicIPCount, 0);
    EXPECT_GT(counts.macCount, 0);

    const fs::path logs = AppStorage::directory("Logs");
    const fs::path diagnostics = AppStorage::directory("Diagnostics");
    for (const fs::path& file :
         {logs / "lumetra-events.log", logs / "livekit-server.log", logs / "livekit-server.1.log",
          diagnostics / "crash-2026-12-01T00-00-00.000Z.log",
          diagnostics / "diagnostics-2026-12-01T00-00-00.000Z.txt"}) {
        std::ofstream(file) << leak;
    }
    SubprocessRunner::replace(
        [&](const std::string& path, const std::vector<std::string>& arguments,
            const SubprocessRunner::Options& options) -> std::optional<SubprocessRunner::Result> {
            if (path == SupportBundle::coredumpToolPath) {
                if (arguments.back() == "list") {
                    return SubprocessRunner::Result{
                        0,
                        "[{\"time\":1797000000000000,\"pid\":4242,\"exe\":\"/usr/bin/lumetra\"}]"};
                }
                return SubprocessRunner::Result{
                    0, "Machine ID: 0a1b2c3d4e5f60718293a4b5c6d7e8f9\n" + leak};
            }
            return SubprocessRunner::defaultRun(path, arguments, options);
        });

    testing::TempDir temporary;
    ManualMainQueue queue;
    auto actions = DiagnosticsActions::make(queue);
    actions->bundleTemporaryDirectory = temporary.path();
    std::optional<fs::path> revealed;
    actions->reveal = [&](const fs::path& zip) { revealed = zip; };
    actions->setProvider([&] { return Report{leak, context, known}; });
    bool finished = false;
    ASSERT_TRUE(actions->exportSupportBundle(true, [&] { finished = true; }));
    for (int i = 0; i < 10 && !finished; ++i) {
        queue.runUntilIdle();
        actions->drainWork();
    }
    queue.runUntilIdle();
    SubprocessRunner::replace({});
    ASSERT_TRUE(finished);
    ASSERT_TRUE(revealed) << actions->exportFailureReason().value_or("");
    EXPECT_TRUE(actions->showExported());

    const fs::path unpacked = temporary / "unpacked";
    fs::create_directories(unpacked);
    const auto unzip = SubprocessRunner::defaultRun(
        "/usr/bin/unzip", {"-q", revealed->string(), "-d", unpacked.string()}, {});
    ASSERT_TRUE(unzip && unzip->status == 0);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), unpacked).string());
        }
    }
    EXPECT_EQ(files.size(), 7u)
        << "the report, three tails, a crash record, a system report, a copy";
    for (const auto& seed : seeds) {
        const auto grep = SubprocessRunner::defaultRun(
            "/bin/grep", {"-rlF", "--", seed.value, unpacked.string()}, {});
        ASSERT_TRUE(grep);
        EXPECT_EQ(grep->status, 1) << seed.value << " found in " << grep->output;
    }
    for (const std::string kept : {"192.168.1.20", "camera-3"}) {
        const auto grep =
            SubprocessRunner::defaultRun("/bin/grep", {"-rlF", "--", kept, unpacked.string()}, {});
        ASSERT_TRUE(grep);
        EXPECT_EQ(grep->status, 0) << kept << " is kept";
    }
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DiagnosticsActionsDevDump, OnlyExactlyOneStartsItAndItWritesEveryTenSecondsAndAtQuit) {
    for (const std::string value : {"true", "01", "1 ", ""}) {
        ManualMainQueue queue;
        auto actions = DiagnosticsActions::make(queue);
        actions->setProvider([] { return DiagnosticsActions::Report{"r", {}, {}}; });
        testing::TempDir folder;
        actions->startDevDumpIfEnabled([&](const char*) { return value; }, folder.path());
        EXPECT_FALSE(actions->devDump()) << value;
    }

    ManualMainQueue queue;
    auto actions = DiagnosticsActions::make(queue);
    testing::TempDir folder;
    int reports = 0;
    const auto environment = [](const char* name) -> std::optional<std::string> {
        EXPECT_STREQ(name, "LUMETRA_DEV_DIAGNOSTICS_DUMP");
        return "1";
    };
    actions->startDevDumpIfEnabled(environment, folder.path());
    ASSERT_TRUE(actions->devDump());
    const auto file = folder / "Diagnostics" / "dev-diagnostics.txt";
    actions->drainWork();
    EXPECT_FALSE(std::filesystem::exists(file)) << "no provider, no text";

    actions->setProvider([&] {
        return DiagnosticsActions::Report{"report " + std::to_string(++reports), {}, {}};
    });
    queue.advance(10.0);
    actions->drainWork();
    EXPECT_EQ(readAll(file), "report 1");
    const auto first = actions->devDump();
    actions->startDevDumpIfEnabled(environment, folder.path());
    EXPECT_EQ(actions->devDump(), first) << "one dump per process";
    queue.advance(9.9);
    actions->drainWork();
    EXPECT_EQ(readAll(file), "report 1");
    queue.advance(0.2);
    actions->drainWork();
    EXPECT_EQ(readAll(file), "report 2");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    actions->devDump()->writeForTermination();
    EXPECT_EQ(readAll(file), "report 3");
    queue.advance(30.0);
    actions->drainWork();
    EXPECT_EQ(readAll(file), "report 3") << "nothing after the last write";
}

}  // namespace
}  // namespace lumetra
