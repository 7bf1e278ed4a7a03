/*
 * Runs a recording child program against a small volume and judges it from what it leaves behind.
 * The child gets three paths: where to mount the volume, where to put copies of its recordings,
 * and where to write a report of key and value lines. The test waits for it to end, reads the
 * report, then checks the copied index and runs ffprobe on each copied video. The report is read
 * before the exit status is judged, because a skipped run takes its reason from it.
 */
#include "Recording/Recording.h"
#include "Recording/RecordingStore.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// Splits each line at its first space, so a value may itself contain spaces. A line without a
// space becomes a key with an empty value, as substr up to npos takes the whole line. Keys such as
// "failure" and "row" repeat, hence the multimap.
std::multimap<std::string, std::string> readReport(const std::filesystem::path& file) {
    std::multimap<std::string, std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        lines.emplace(line.substr(0, space),
                      space == std::string::npos ? std::string() : line.substr(space + 1));
    }
    return lines;
}

// Collects the values under one key in the order the report listed them, since a multimap keeps
// equal keys in insertion order. An absent key gives an empty vector.
std::vector<std::string> all(const std::multimap<std::string, std::string>& lines,
                             const std::string& key) {
    std::vector<std::string> values;
    for (auto [it, end] = lines.equal_range(key); it != end; ++it) {
        values.push_back(it->second);
    }
    return values;
}

// The guard on a real file system: a 64 MiB tmpfs in a mount namespace of the child's own, the
// floors scaled down. A start with too little room is refused; then, while a filler eats the
// room of a session that records, the hard floor stops every target, and every file is
// finished, indexed and plays, each target's failure the guard's own (no write ran out of
// room).
TEST(RecordingTmpfsGuard, RefusesThenStopsEveryTargetBeforeTheVolumeIsFull) {
    testing::TempDir dir;
    const auto mountPoint = dir / "volume";
    const auto copies = dir / "copies";
    const auto reportFile = dir / "report";
    std::filesystem::create_directories(mountPoint);
    const pid_t pid = testing::spawnProcess(
        testing::testChildPath(),
        {"recording-tmpfs-guard", mountPoint.string(), copies.string(), reportFile.string()});
    ASSERT_GT(pid, 0);
    const auto status = testing::waitProcessFor(pid, 120);
    ASSERT_TRUE(status) << "the child did not end";
    const auto report = readReport(reportFile);
    // Exit code 77 means the child could not run here, which becomes a skip. This has to come
    // before the check for exit code 0, which would turn it into a failure.
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 77) {
        GTEST_SKIP() << (report.contains("skip") ? report.find("skip")->second : "no namespace");
    }
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    EXPECT_EQ(report.find("refused")->second, "1");
    EXPECT_TRUE(
        report.find("refusedText")->second.starts_with("Not enough free disk space to record: "))
        << report.find("refusedText")->second;
    EXPECT_EQ(report.find("started")->second, "1");
    EXPECT_EQ(report.find("stopped")->second, "1") << "frames " << report.find("frames")->second;
    EXPECT_EQ(report.find("inFlight")->second, "0");
    EXPECT_EQ(report.find("warnings")->second, "1");
    EXPECT_TRUE(report.find("lastError")->second.starts_with("Disk almost full: "))
        << report.find("lastError")->second;
    const auto failures = all(report, "failure");
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& failure : failures) {
        EXPECT_NE(failure.find(": Disk almost full ("), std::string::npos) << failure;
    }

    const auto rows = all(report, "row");
    ASSERT_EQ(rows.size(), 2u);
    // With exceptions turned off, a missing or broken index parses to a discarded value, which the
    // array check then reports.
    const auto index = nlohmann::json::parse(std::ifstream(copies / "index.json"), nullptr, false);
    ASSERT_TRUE(index.is_array());
    EXPECT_EQ(index.size(), 2u);
    for (const auto& name : rows) {
        SCOPED_TRACE(name);
        const auto run = testing::runProgram(
            "/usr/bin/ffprobe",
            {"-v", "error", "-count_packets", "-select_streams", "v", "-show_entries",
             "stream=codec_name,nb_read_packets", "-of", "json", (copies / name).string()});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(run.errors.empty()) << run.errors;
        const auto probe = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_TRUE(probe.is_object());
        ASSERT_EQ(probe["streams"].size(), 1u);
        EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
        // ffprobe writes the packet count as a JSON string, so it is converted here, and a missing
        // count becomes 0 and fails.
        EXPECT_GT(std::stoi(probe["streams"][0].value("nb_read_packets", std::string("0"))), 30);
    }
}

}  // namespace
}  // namespace lumetra
