#include "Diagnostics/SupportBundle.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Process/SubprocessRunner.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto now = std::chrono::sys_days{std::chrono::December / 17 / 2026} + 2h + 41min + 21s;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string lines(int count, const std::string& prefix = "line ") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += prefix + std::to_string(i) + (i < count ? "\n" : "");
    }
    return text;
}

// Every run of a tool answers from this table by its path; what ran is recorded.
struct RecordedTools {
    std::map<std::string, std::function<std::optional<SubprocessRunner::Result>(
                              const std::vector<std::string>&, const SubprocessRunner::Options&)>>
        tools;
    std::vector<std::vector<std::string>> runs;

    RecordedTools() {
        SubprocessRunner::replace([this](const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         const SubprocessRunner::Options& options) {
            std::vector<std::string> run{path};
            run.insert(run.end(), arguments.begin(), arguments.end());
            runs.push_back(run);
            if (const auto tool = tools.find(path); tool != tools.end()) {
                return tool->second(arguments, options);
            }
            // The zip is the real one; everything else is missing.
            if (path == SupportBundle::zipToolPath) {
                return SubprocessRunner::defaultRun(path, arguments, options);
            }
            return std::optional<SubprocessRunner::Result>();
        });
    }
    ~RecordedTools() { SubprocessRunner::replace({}); }
};

std::optional<SubprocessRunner::Result> shell(const std::string& command) {
    return SubprocessRunner::defaultRun("/bin/sh", {"-c", command}, {});
}

TEST(SupportBundle, TailKeepsTheLastLinesAndShortTextWhole) {
    EXPECT_EQ(SupportBundle::tail(lines(10), 2000), lines(10));
    const auto tailed = SupportBundle::tail(lines(2500), 2000);
    EXPECT_TRUE(tailed.starts_with("line 501\n"));
    EXPECT_TRUE(tailed.ends_with("\nline 2500"));
    EXPECT_EQ(SupportBundle::tail("a\nb\nc\n", 2), "c\n") << "a final newline is a last piece";
    EXPECT_EQ(SupportBundle::tail("", 3), "");
}

TEST(SupportBundle, BuildWritesEachSourceRedactedUnderItsOwnName) {
    testing::TempDir folder;
    SupportBundle::Inputs inputs;
    inputs.diagnosticsText = "report from studio-mac with sk-live-123456";
    inputs.serverLog = lines(2500);
    inputs.appEvents = "\n\nevent one\nevent two\n\n";
    for (int i = 1; i <= 12; ++i) {
        inputs.crashLogs.push_back(
            {"crash-2026-12-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".log",
             "record " + std::to_string(i)});
    }
    inputs.crashLogs.push_back({"zz/../../escape/crash-zz.log", "outside"});
    inputs.snapshots = {{"diagnostics-1.txt", "a"}};
    inputs.systemReports = {{"lumetra-1.txt", "Machine ID: 0123456789abcdef0123456789abcdef\n"}};
    inputs.redaction.hostNames = {"studio-mac"};
    inputs.knownSecrets = {"sk-live-123456"};

    const fs::path bundle = folder / "bundle";
    const auto written = SupportBundle::build(inputs, bundle);
    ASSERT_TRUE(written) << written.error().description();
    ASSERT_GE(written->size(), 4u);
    EXPECT_EQ((*written)[0], "diagnostics.txt");
    EXPECT_EQ((*written)[1], "livekit-server-tail.log");
    EXPECT_EQ((*written)[2], "app-events-tail.log");

    const auto report = read(bundle / "diagnostics.txt");
    EXPECT_EQ(report.find("studio-mac"), std::string::npos) << report;
    EXPECT_EQ(report.find("sk-live-123456"), std::string::npos) << report;
    EXPECT_TRUE(read(bundle / "livekit-server-tail.log").starts_with("line 501\n"));
    EXPECT_EQ(read(bundle / "app-events-tail.log"), "event one\nevent two");
    EXPECT_FALSE(fs::exists(bundle / "livekit-server-tail.1.log")) << "no source, no tail";

    // The ten greatest names; the name with a path lands under its last component.
    std::vector<std::string> crashNames;
    for (const auto& entry : fs::directory_iterator(bundle / "crash-logs")) {
        crashNames.push_back(entry.path().filename().string());
    }
    std::sort(crashNames.begin(), crashNames.end());
    ASSERT_EQ(crashNames.size(), 10u);
    EXPECT_EQ(crashNames.back(), "crash-zz.log");
    EXPECT_EQ(crashNames.front(), "crash-2026-12-04.log");
    EXPECT_FALSE(fs::exists(folder / "escape"));
    EXPECT_EQ(read(bundle / "system-reports" / "lumetra-1.txt").find("0123456789abcdef"),
              std::string::npos);

    // The folders private, the files the owner's alone.
    struct stat status {};
    ASSERT_EQ(::stat(bundle.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
}

TEST(SupportBundle, GatheringTakesTheNewestFilesAndBothEventLogsInOrder) {
    testing::TempDir folder;
    const fs::path logs = folder / "Logs";
    const fs::path diagnostics = folder / "Diagnostics";
    write(logs / "lumetra-events.log", "newer");
    write(logs / "livekit-server.1.log", "\xff\xfe not text");
    write(diagnostics / "crash-a.log", "a");
    write(diagnostics / "diagnostics-b.txt", "b");
    write(diagnostics / "diagnostics-c.txt", "c");
    write(diagnostics / "diagnostics-d.log", "not a copy");
    const auto same = fs::file_time_type::clock::now();
    fs::last_write_time(diagnostics / "diagnostics-b.txt", same);
    fs::last_write_time(diagnostics / "diagnostics-c.txt", same);

    RecordedTools tools;  // no coredumpctl: no system reports, no message
    auto gathered = SupportBundle::gatherFiles(logs, diagnostics, now);
    EXPECT_FALSE(gathered.serverLog);
    EXPECT_FALSE(gathered.rotatedServerLog) << "not UTF-8 counts as unreadable";
    ASSERT_EQ(gathered.crashLogs.size(), 1u);
    ASSERT_EQ(gathered.snapshots.size(), 2u);
    EXPECT_EQ(gathered.snapshots[0].name, "diagnostics-c.txt") << "equal dates: later name first";
    EXPECT_TRUE(gathered.systemReports.empty());

    EXPECT_EQ(SupportBundle::gatherAppEvents(logs), "newer\n");
    write(logs / "lumetra-events.1.log", "older\n");
    EXPECT_EQ(SupportBundle::gatherAppEvents(logs), "older\nnewer\n");
    EXPECT_FALSE(SupportBundle::gatherAppEvents(folder / "none"));
}

TEST(SupportBundle, SystemReportsAreTheNewestFiveOfEachExecutableCutAndMasked) {
    RecordedTools tools;
    const auto nowMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::string list = "[";
    for (int i = 0; i < 7; ++i) {
        list += "{\"time\":" + std::to_string(nowMicros - i * 1000000LL) +
                ",\"pid\":" + std::to_string(100 + i) + ",\"exe\":\"/usr/bin/lumetra\"},";
    }
    list += "{\"time\":" + std::to_string(nowMicros) + ",\"pid\":300,\"exe\":\"/usr/bin/janus\"},";
    list += "{\"time\":" + std::to_string(nowMicros) + ",\"pid\":400,\"exe\":\"/usr/bin/other\"}]";
    tools.tools[std::string(SupportBundle::coredumpToolPath)] =
        [&](const std::vector<std::string>& arguments,
            const SubprocessRunner::Options&) -> std::optional<SubprocessRunner::Result> {
        if (arguments.back() == "list") {
            return SubprocessRunner::Result{0, list};
        }
        if (arguments.back() == "101") {
            return SubprocessRunner::Result{0, std::string(3000000, 'x')};
        }
        return SubprocessRunner::Result{
            0, "PID: " + arguments.back() + "\nMachine ID: 0123456789abcdef0123456789abcdef\n"};
    };
    const auto reports = SupportBundle::gatherSystemReports(now);
    ASSERT_EQ(reports.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(reports[i].name.starts_with("lumetra-")) << reports[i].name;
        EXPECT_TRUE(reports[i].name.ends_with("-" + std::to_string(100 + i) + ".txt"))
            << reports[i].name;
    }
    EXPECT_TRUE(reports[5].name.starts_with("janus-"));
    EXPECT_EQ(reports[1].text.size(), SupportBundle::systemReportMaxBytes);

    // Unreadable journal: none.
    tools.tools[std::string(SupportBundle::coredumpToolPath)] =
        [](const std::vector<std::string>&, const SubprocessRunner::Options&) {
            return std::optional(SubprocessRunner::Result{1, "No journal files were found."});
        };
    EXPECT_TRUE(SupportBundle::gatherSystemReports(now).empty());
}

TEST(SupportBundle, TheZipOpensWithStandardToolsAndHoldsOneFolder) {
    testing::TempDir folder;
    RecordedTools tools;
    write(folder / "Logs" / "livekit-server.log", "server started\n");
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);

    const auto zip = SupportBundle::exportResult("report", {}, {}, folder / "Logs",
                                                 folder / "Diagnostics", temporary, now);
    ASSERT_TRUE(zip) << zip.error().description();
    EXPECT_EQ(zip->filename(), "Lumetra-Support-2026-12-17T02-41-21Z.zip");
    struct stat status {};
    ASSERT_EQ(::stat(zip->parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the work folder is private";
    EXPECT_FALSE(fs::exists(zip->parent_path() / "Lumetra-Support-2026-12-17T02-41-21Z"))
        << "the bundle folder goes after the zip";

    const std::string path = zip->string();
    for (const std::string command :
         {"unzip -tq '" + path + "'", "zipinfo '" + path + "' >/dev/null",
          "bsdtar -tf '" + path + "' >/dev/null", "python3 -m zipfile -t '" + path + "'"}) {
        const auto result = shell(command);
        ASSERT_TRUE(result) << command;
        EXPECT_EQ(result->status, 0) << command << ": " << result->output;
    }
    const auto listing = shell("zipinfo -1 '" + path + "' | sort");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->output,
              "Lumetra-Support-2026-12-17T02-41-21Z/\n"
              "Lumetra-Support-2026-12-17T02-41-21Z/diagnostics.txt\n"
              "Lumetra-Support-2026-12-17T02-41-21Z/livekit-server-tail.log\n")
        << listing->output;

    // An existing zip at the destination is replaced.
    const fs::path bundle = folder / "again" / "Lumetra-Support-x";
    ASSERT_TRUE(SupportBundle::build({.diagnosticsText = "second"}, bundle.parent_path() / "b"));
    fs::create_directories(bundle.parent_path());
    write(bundle.parent_path() / "out.zip", "not a zip at all");
    ASSERT_TRUE(SupportBundle::zip(bundle.parent_path() / "b", bundle.parent_path() / "out.zip"));
    const auto replaced =
        shell("unzip -p '" + (bundle.parent_path() / "out.zip").string() + "' b/diagnostics.txt");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->output, "second");
}

TEST(SupportBundle, AFailedZipIsZipFailedAndLeavesNoWorkFolder) {
    testing::TempDir folder;
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    RecordedTools tools;
    for (const auto& [answer, status] :
         std::vector<std::pair<std::optional<SubprocessRunner::Result>, int>>{
             {SubprocessRunner::Result{1, "zip error"}, 1}, {std::nullopt, -1}}) {
        tools.tools[std::string(SupportBundle::zipToolPath)] =
            [answer](const std::vector<std::string>&, const SubprocessRunner::Options&) {
                return answer;
            };
        const auto result = SupportBundle::exportResult("report", {}, {}, folder / "Logs",
                                                        folder / "Diagnostics", temporary, now);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SupportBundle::Error::zipFailed(status));
        EXPECT_NE(result.error().description().find("zipFailed(" + std::to_string(status) + ")"),
                  std::string::npos);
        EXPECT_TRUE(fs::is_empty(temporary)) << "no work folder stays";
    }
    // The zip ran in the work folder with the bundle folder's name, not its path.
    const auto zipRun = *std::find_if(tools.runs.begin(), tools.runs.end(), [](const auto& run) {
        return run.front() == SupportBundle::zipToolPath;
    });
    EXPECT_EQ(std::vector<std::string>(zipRun.begin(), zipRun.begin() + 4),
              (std::vector<std::string>{"/usr/bin/zip", "-q", "-r", "-X"}));
    EXPECT_EQ(zipRun.back(), "Lumetra-Support-2026-12-17T02-41-21Z");
}

}  // namespace
}  // namespace lumetra
