// The session report's pure functions and the telemetry recorder's life on virtual time.
#include "Recording/SessionReport.h"
#include "Recording/SessionTelemetryRecorder.h"
#include "Recording/TelemetryJSON.h"

#include "Control/PerfSnapshotProviding.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTimeZone.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumetra {
namespace {

using namespace std::chrono;

// Sets just the three fields the summary tests vary. The time fields keep their defaults, so these
// samples suit aggregation but not checks of a written line.
PerfSample sample(double fps, std::string thermal = "nominal",
                  std::map<std::string, std::int64_t> usb = {}) {
    PerfSample s;
    s.perf.renderFPS = fps;
    s.perf.thermalState = std::move(thermal);
    s.perf.usbCaptureDropped = std::move(usb);
    return s;
}

TEST(SessionReport, SummaryTables) {
    EXPECT_EQ(SessionReport::summarize({}), SessionReport::PerfSummary{});
    // 59.996 rounds to 60.00 at two decimals, and with a single sample the minimum and the median
    // are the same value.
    const auto one = SessionReport::summarize({sample(59.996)});
    EXPECT_EQ(one.renderFPSMin, 60);
    EXPECT_EQ(one.renderFPSMedian, 60);
    const auto four = SessionReport::summarize({sample(61), sample(58), sample(60), sample(59)});
    EXPECT_EQ(four.renderFPSMin, 58);
    // An even count takes the mean of the two middle values: sorted, the rates are 58, 59, 60, 61,
    // so the median is (59 + 60) / 2 = 59.5, whatever order the samples came in.
    EXPECT_EQ(four.renderFPSMedian, 59.5);
    // The worst state goes by severity and not by position or frequency: one "serious" outranks
    // two "fair". "unknown" ranks above "nominal", so a missing reading is not reported as a good
    // one.
    for (const auto& [states, worst] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"unknown", "nominal"}, "unknown"},
             {{"fair", "nominal", "serious", "fair"}, "serious"},
             {{"nominal", "critical", "serious"}, "critical"},
             {{"nominal", "nominal"}, "nominal"}}) {
        std::vector<PerfSample> samples;
        for (const auto& state : states) {
            samples.push_back(sample(60, state));
        }
        EXPECT_EQ(SessionReport::summarize(samples).thermalWorst, worst);
    }
}

TEST(SessionReport, FilesSortedRoundedAndTruncationKept) {
    const auto start = sys_days{2026y / 1 / 2} + 9h;
    auto clip = [](std::string name, RecordingTarget target, double duration) {
        Recording r;
        r.fileName = std::move(name);
        r.target = std::move(target);
        r.durationSeconds = duration;
        return r;
    };
    // The row says truncated while the value passed beside it below says false, which shows which
    // of the two the report uses.
    auto truncatedRow = clip("b.mp4", RecordingTarget::output(), 0);
    truncatedRow.truncated = true;
    // The stop time lies 5 s before the start, as after a wall clock set back, and the clips are
    // passed out of name order.
    const auto report = SessionReport::build(
        UUID::random(), start, start - 5s,
        {{clip("c.mp4", RecordingTarget::camera("cam-c"), 10.125), 10, 0, std::nullopt},
         {truncatedRow, 600, 0, false},
         {clip("a.mp4", RecordingTarget::camera("cam-a"), 9.99), 600, 1, std::nullopt}},
        {sample(60, "nominal", {{"A", 1}}), sample(60, "nominal", {{"A", 4}, {"B", 2}})}, {}, 3);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].fileName, "a.mp4");
    // 600 frames over 9.99 s is 60.06006, rounded to two decimals.
    EXPECT_EQ(report.files[0].avgFPS, 60.06);
    EXPECT_EQ(report.files[1].identity, "output");
    // A clip of zero length reports an average of 0, as 600 / 0 would give infinity, which JSON
    // cannot hold.
    EXPECT_EQ(report.files[1].avgFPS, 0);
    // The value handed over with the clip wins over the true stored in its row.
    EXPECT_EQ(report.files[1].truncated, false);
    // 10.125 is exact in binary, so this is a true tie, and it rounds away from zero to 10.13.
    EXPECT_EQ(report.files[2].durationSeconds, 10.13);
    EXPECT_FALSE(report.files[2].truncated);
    // A negative span is clamped to 0.
    EXPECT_EQ(report.durationSeconds, 0);
    // The drop counts are running totals, so "A" going from 1 to 4 reports 4 and not the sum 5.
    // "B" counts although the first sample lacks it.
    EXPECT_EQ(report.usbCaptureDropped, (std::map<std::string, std::int64_t>{{"A", 4}, {"B", 2}}));
    const auto json = nlohmann::json::parse(report.encoded());
    // Without a truncation value the key is left out altogether, so a reader has to treat it as
    // optional.
    EXPECT_FALSE(json["files"][2].contains("truncated"));
    EXPECT_EQ(json["flashGuardHeldFrames"], 3);
    EXPECT_EQ(json["schemaVersion"], 1);
}

// Fixed inputs whose report and line are compared byte for byte.
const UUID goldenID = *UUID::parse("3F2A9C1B-0000-4000-8000-000000000001");
const WallClockTime goldenStart = sys_days{2025y / 3 / 1} + 20h + 15min + 3s;

// 59.996 and 16.667 have more than two decimals on purpose: the report's summary rounds them to 60
// and 16.67, while the sample line keeps them whole. Fields left alone here appear in that line
// with their defaults, so changing a default in the snapshot changes the expected text too.
PerfSnapshot goldenSnapshot() {
    PerfSnapshot perf;
    perf.renderFPS = 59.996;
    perf.frameP95Ms = 16.667;
    perf.footprintMB = 210.25;
    perf.uptimeSeconds = 3600.5;
    perf.thermalState = "fair";
    perf.serverState = "running";
    perf.cameraReceiveFPS = {{"cam-a", 29.97}};
    perf.usbCaptureDropped = {{"usb-1", 3}};
    perf.fdSoftLimit = 1024;
    return perf;
}

// The output clip goes in first but comes out second, because "input" sorts before "output" in the
// file names. Its average shows the order of the arithmetic: 600 / 10.125 = 59.26, whereas
// dividing by the already rounded 10.13 would give 59.23.
SessionReport goldenReport() {
    auto clip = [](std::string name, RecordingTarget target, std::string label, double duration,
                   std::int64_t width, std::int64_t height, std::int64_t size) {
        Recording r;
        r.fileName = std::move(name);
        r.target = std::move(target);
        r.displayLabel = std::move(label);
        r.durationSeconds = duration;
        r.width = width;
        r.height = height;
        r.sizeBytes = size;
        return r;
    };
    return SessionReport::build(
        goldenID, goldenStart, goldenStart + 30s,
        {{clip("2025-03-01_21-15-03_output.mp4", RecordingTarget::output(), "Program", 10.125, 1920,
               1080, 1048576),
          600, 2, std::nullopt},
         {clip("2025-03-01_21-15-03_input_cam-a.mp4", RecordingTarget::camera("cam-a"), "A", 9.99,
               1280, 720, 2048),
          600, 0, true}},
        {{30, "2025-03-01T20:15:33Z", goldenSnapshot()}},
        {{12.5, "cam-a", CameraEvent::Kind::join, "usb"}}, 4);
}

// Keys are in alphabetical order at each level, the indent is two spaces, whole numbers have no
// fraction, and no newline follows the last brace. The output clip has no "truncated" key because
// it was built with nullopt.
constexpr const char* goldenReportText = R"({
  "cameraEvents": [
    {
      "detail": "usb",
      "identity": "cam-a",
      "kind": "join",
      "t": 12.5
    }
  ],
  "durationSeconds": 30,
  "files": [
    {
      "avgFPS": 60.06,
      "durationSeconds": 9.99,
      "fileName": "2025-03-01_21-15-03_input_cam-a.mp4",
      "framesDropped": 0,
      "framesWritten": 600,
      "height": 720,
      "identity": "cam-a",
      "label": "A",
      "sizeBytes": 2048,
      "truncated": true,
      "width": 1280
    },
    {
      "avgFPS": 59.26,
      "durationSeconds": 10.13,
      "fileName": "2025-03-01_21-15-03_output.mp4",
      "framesDropped": 2,
      "framesWritten": 600,
      "height": 1080,
      "identity": "output",
      "label": "Program",
      "sizeBytes": 1048576,
      "width": 1920
    }
  ],
  "flashGuardHeldFrames": 4,
  "perf": {
    "footprintMBMax": 210.25,
    "frameP95MsMax": 16.67,
    "renderFPSMedian": 60,
    "renderFPSMin": 60,
    "samples": 1,
    "thermalWorst": "fair"
  },
  "schemaVersion": 1,
  "sessionID": "3F2A9C1B-0000-4000-8000-000000000001",
  "startedAt": "2025-03-01T20:15:03Z",
  "stoppedAt": "2025-03-01T20:15:33Z",
  "usbCaptureDropped": {
    "usb-1": 3
  }
})";

// The log form of one sample has no spaces between tokens, sorted keys and one closing newline, so
// that lines can simply be appended to each other.
constexpr const char* goldenLineText =
    R"({"at":"2025-03-01T20:15:33Z","perf":{"cameraReceiveFPS":{"cam-a":29.97},)"
    R"("camerasConnected":0,"camerasShown":0,"fdSoftLimit":1024,"footprintMB":210.25,)"
    R"("frameAvgMs":0,"frameP95Ms":16.667,"gpuMsPerFrame":0,"mainQueueHopP95Ms":0,)"
    R"("peakFootprintMB":0,"recordingFramesDropped":0,"recordingGpuMsPerFrame":0,)"
    R"("renderFPS":59.996,"renderScale":1,"renderScaleNotchChanges":0,"serverState":"running",)"
    R"("thermalState":"fair","uptimeSeconds":3600.5,"usbCaptureDropped":{"usb-1":3}},"t":30})"
    "\n";

TEST(SessionReport, GoldenReportAndLineByteForByte) {
    EXPECT_EQ(goldenReport().encoded(), goldenReportText);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((PerfSample{30, "2025-03-01T20:15:33Z", goldenSnapshot()}.line()), goldenLineText);
}

// The encoder never writes nlohmann's "60.0" or its null for a number without a JSON form.
TEST(SessionReport, NumbersInTheirShortestFormAndNonFiniteSnapshotsFailTheLine) {
    for (const auto& [value, text] :
         std::vector<std::pair<double, std::string>>{{60, "60"},
                                                     {59.5, "59.5"},
                                                     {0.1, "0.1"},
                                                     {-3, "-3"},
                                                     {1e21, "1e+21"},
                                                     {1.0 / 3, "0.3333333333333333"}}) {
        EXPECT_EQ(telemetryJSON(nlohmann::json(value), false), text) << text;
        // Reading the text back must give the identical double, so the short form loses nothing:
        // sixteen digits are enough for 1/3.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        PerfSample sample{1, "2025-03-01T20:15:33Z", goldenSnapshot()};
        sample.perf.frameAvgMs = bad;
        EXPECT_EQ(sample.line(), "");
        // The snapshot is restored so that the next check fails on the map entry alone and not on
        // the average set above.
        sample.perf = goldenSnapshot();
        sample.perf.cameraReceiveFPS["cam-b"] = bad;
        EXPECT_EQ(sample.line(), "");
    }
    // A report built from nothing also has a value for each number it writes, even with no samples
    // to summarize.
    EXPECT_EQ(SessionReport{}.encoded().find("null"), std::string::npos);
}

TEST(SessionReport, StemIsLocalTimeUnderTheSetZone) {
    // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC: 08:05:07 becomes
    // 09:05:07 in the stem. The stem ends with the first eight characters of the session ID.
    const testing::ScopedTimeZone zone("CET-1");
    EXPECT_EQ(SessionReport::stem(goldenID, sys_days{2026y / 1 / 2} + 8h + 5min + 7s),
              "2026-01-02_09-05-07_session-3F2A9C1B");
}

// Python's json module reads the report and every line back, and writes them again, keys
// sorted, to the very same bytes.
TEST(SessionReport, PythonReadsTheReportAndEveryLineBackToTheSameBytes) {
    testing::TempDir dir;
    const auto report = dir.path() / "r_report.json";
    const auto log = dir.path() / "r_perf.jsonl";
    {
        // Both files are closed before Python starts, as buffered text would otherwise still be
        // missing from them.
        std::FILE* out = std::fopen(report.c_str(), "w");
        std::fputs(goldenReport().encoded().c_str(), out);
        std::fclose(out);
        out = std::fopen(log.c_str(), "w");
        auto second = PerfSample{90.25, "2025-03-01T20:16:33Z", goldenSnapshot()};
        second.perf.renderFPS = 1.0 / 3;
        // The accented letter and the quotes put string escaping to the test: quotes must be
        // escaped, while the accented letter stays as plain UTF-8, matching ensure_ascii=False in
        // the script.
        second.perf.cameraReceiveFPS["caméra \"b\""] = 0.1;
        for (const auto& sample :
             {PerfSample{30, "2025-03-01T20:15:33Z", goldenSnapshot()}, second}) {
            std::fputs(sample.line().c_str(), out);
        }
        std::fclose(out);
    }
    // The script sits in single quotes for the shell and may therefore use double quotes only.
    // Splitting at newlines must give three parts, two lines and an empty rest, which proves that
    // the last line ends with a newline as well.
    const std::string command =
        "python3 -c 'import json,sys\n"
        "r=open(sys.argv[1],encoding=\"utf-8\").read()\n"
        "ok=json.dumps(json.loads(r),indent=2,sort_keys=True,ensure_ascii=False)==r\n"
        "lines=open(sys.argv[2],encoding=\"utf-8\").read().split(\"\\n\")\n"
        "ok=ok and lines[-1]==\"\" and len(lines)==3\n"
        "for l in lines[:-1]:\n"
        "  ok=ok and json.dumps(json.loads(l),sort_keys=True,separators=(\",\",\":\"),"
        "ensure_ascii=False)==l\n"
        "print(\"same\" if ok else \"differs\")' '" +
        report.string() + "' '" + log.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    const auto read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    // A script that fails to run prints nothing to the pipe, so the comparison fails in that case
    // too.
    EXPECT_EQ(std::string(buffer, read), "same\n");
}

// Hands out its public snapshot as it stands, so a test decides what the next sample contains by
// writing to that field beforehand.
class CountingPerf final : public PerfSnapshotProviding {
public:
    PerfSnapshot perfSnapshot() override { return snapshot; }
    PerfSnapshot snapshot;
};

TEST(SessionTelemetryRecorder, ReportWaitsForEveryPendingWriterAndSamplesOnTheMinute) {
    testing::TempDir dir;
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    WallClockTime now = sys_days{2026y / 1 / 2} + 9h + 5min + 7s;
    auto perf = std::make_shared<CountingPerf>();
    // The clock lambda reads the local variable by reference, so adding to it moves the recorder's
    // time. The timer runs on the queue's own time, and the two have to be advanced separately.
    auto recorder = SessionTelemetryRecorder::make(
        UUID::random(), dir.path(), perf, [&] { return now; }, [] { return 2; }, queue);
    EXPECT_TRUE(recorder->stem().starts_with("2026-01-02_") ||
                recorder->stem().find("_session-") != std::string::npos);
    int completed = 0;
    recorder->onCompleted = [&](const UUID&) { ++completed; };
    recorder->startTimer();
    // A firing 59.9 s after the start takes no sample; the next does.
    now += milliseconds(59'900);
    queue->advance(60);
    EXPECT_TRUE(recorder->samples().empty());
    now += 60s;
    queue->advance(60);
    EXPECT_EQ(recorder->samples().size(), 1u);

    const UUID a = UUID::random();
    const UUID b = UUID::random();
    recorder->addPendingMember(a);
    // A member may settle without ever having been pending. Having no recording, it adds no file
    // to the report.
    recorder->settleMember(b, std::nullopt, 0, 0, std::nullopt);
    recorder->addPendingMember(b);  // settled: never pending again
    // Ending takes a closing sample, here although the clock has not moved since the previous one.
    // Completion still waits for the first member, which is pending.
    recorder->markEnded();
    EXPECT_EQ(recorder->samples().size(), 2u);
    EXPECT_EQ(completed, 0);
    // Events count until the report is completed and not just until the session ends, so this one
    // is kept.
    recorder->recordEvent({CameraEvent::Kind::leave, "cam", "gone"});
    Recording row;
    row.fileName = "a.mp4";
    // Settling the last pending member after the end completes the session within this call.
    recorder->settleMember(a, row, 30, 0, std::nullopt);
    EXPECT_EQ(completed, 1);
    // The report is already complete, so this event is dropped and one camera event remains.
    recorder->recordEvent({CameraEvent::Kind::join, "cam", std::nullopt});
    // Files are written apart from the calls that cause them. Without this wait the reads below
    // could find them missing or half done.
    SessionTelemetryRecorder::flushAll();
    const auto report = nlohmann::json::parse(testing::readText(recorder->reportURL()));
    EXPECT_EQ(report["files"].size(), 1u);
    EXPECT_EQ(report["cameraEvents"].size(), 1u);
    EXPECT_EQ(report["perf"]["samples"], 2);
    // The value comes from the callback given to make, which returns 2.
    EXPECT_EQ(report["flashGuardHeldFrames"], 2);
    const auto log = testing::readText(recorder->perfLogURL());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// A recorder on the manual main queue and a virtual wall clock, writing into a real folder.
class Recorders : public ::testing::Test {
protected:
    void SetUp() override { queue->adoptCurrentThread(); }

    // The recorder reads the time through this fixture, so it must not ask for it after the test
    // has ended. Without a provider it samples the shared snapshot.
    std::shared_ptr<SessionTelemetryRecorder> make(
        std::shared_ptr<PerfSnapshotProviding> provider = nullptr) {
        return SessionTelemetryRecorder::make(
            UUID::random(), dir.path(), provider ? provider : perf, [this] { return now; },
            [] { return 0; }, queue);
    }

    // Moves both clocks on and lets the timer fire.
    void pass(duration<double> seconds) {
        // The wall clock moves first, so a sample taken when the timer fires inside advance
        // already carries the new time.
        now += duration_cast<WallClockTime::duration>(seconds);
        queue->advance(seconds.count());
    }

    // Waits for outstanding writes before reading, so a test can call it right after moving the
    // time.
    std::vector<std::string> lines(const SessionTelemetryRecorder& recorder) {
        SessionTelemetryRecorder::flushAll();
        return testing::splitLines(testing::readText(recorder.perfLogURL()));
    }

    // A report that is not valid JSON gives a discarded value and no exception, and the checks on
    // its fields then fail.
    nlohmann::json report(const SessionTelemetryRecorder& recorder) {
        SessionTelemetryRecorder::flushAll();
        return nlohmann::json::parse(testing::readText(recorder.reportURL()), nullptr, false);
    }

    testing::TempDir dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CountingPerf> perf = std::make_shared<CountingPerf>();
    WallClockTime now = sys_days{2026y / 1 / 2} + 9h;
};

TEST_F(Recorders, SessionEndedAfterThirtySecondsHasOneLineAtThirtyAndNoClipReportsAtOnce) {
    auto recorder = make();
    int completed = 0;
    recorder->onCompleted = [&](const UUID&) { ++completed; };
    recorder->startTimer();
    pass(30s);
    // 30 s is too short for a minute sample, so the single line is the closing one. No member is
    // pending, so the completion callback runs inside this call.
    recorder->markEnded();
    EXPECT_EQ(completed, 1);
    const auto log = lines(*recorder);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(log[0])["t"], 30);
    const auto json = report(*recorder);
    // Without clips the key is still there and holds an empty array.
    EXPECT_EQ(json["files"], nlohmann::json::array());
    EXPECT_EQ(json["perf"]["samples"], 1);
    EXPECT_EQ(json["stoppedAt"], "2026-01-02T09:00:30Z");
}

TEST_F(Recorders, FirstSampleCreatesTheLogAndEachLaterOneAppendsOneLine) {
    auto recorder = make();
    recorder->startTimer();
    pass(59.9s);
    EXPECT_FALSE(std::filesystem::exists(recorder->perfLogURL()));
    // The timer has fired once at 59.9 s without a sample. This second firing, at 119.9 s, takes
    // the first one and creates the file.
    pass(60s);
    EXPECT_EQ(lines(*recorder).size(), 1u);
    for (std::size_t minute = 2; minute <= 4; ++minute) {
        pass(60s);
        const auto log = lines(*recorder);
        ASSERT_EQ(log.size(), minute);
        // Times are the real elapsed ones and are not snapped to the minute: the second line
        // carries 59.9 + 120 = 179.9.
        EXPECT_DOUBLE_EQ(nlohmann::json::parse(log.back())["t"].get<double>(),
                         59.9 + 60.0 * static_cast<double>(minute));
    }
    // A sample without a JSON form still counts, but writes no line.
    perf->snapshot.renderFPS = std::nan("");
    pass(60s);
    EXPECT_EQ(lines(*recorder).size(), 4u);
    EXPECT_EQ(recorder->samples().size(), 5u);
}

// A file the process cannot open for writing, even as root: read-only, and immutable where the
// file system and the capabilities allow.
class Unwritable {
public:
    explicit Unwritable(const std::filesystem::path& file) : file_(file) {
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        // Root passes the permission check in spite of the read-only mode, so the immutable flag
        // is tried when opening for writing still works.
        if (opensForWriting()) {
            setImmutable(true);
        }
    }
    // An immutable file cannot be deleted even by root, so a flag left behind would keep the
    // temporary folder from being removed.
    ~Unwritable() { setImmutable(false); }
    // Tries the open again instead of trusting the setup, because the flag may have been refused
    // without any report.
    bool holds() const { return !opensForWriting(); }

private:
    bool opensForWriting() const {
        // There is no O_CREAT, so probing does not create a missing file, and nothing is written
        // through the descriptor.
        const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    }
    void setImmutable(bool on) {
        // Reading access is enough for the flag calls, and an open for writing would be refused
        // once the flag is set.
        const int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        // The current flags are read first and a single bit is changed, so that the file's other
        // attributes survive.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    std::filesystem::path file_;
};

TEST_F(Recorders, ALogThatCannotBeOpenedKeepsItsLinesAndTheMessageIsLogged) {
    auto recorder = make();
    recorder->startTimer();
    pass(60s);
    pass(60s);
    ASSERT_EQ(lines(*recorder).size(), 2u);
    const auto before = testing::readText(recorder->perfLogURL());
    {
        Unwritable locked(recorder->perfLogURL());
        // Where neither the mode nor the flag stops the process, the write would succeed and the
        // checks below would mean nothing.
        if (!locked.holds()) {
            GTEST_SKIP() << "this process can write to any file here";
        }
        testing::LogCapture log;
        pass(60s);
        // The write is attempted off this call, so its message can be counted only after the wait.
        SessionTelemetryRecorder::flushAll();
        EXPECT_EQ(log.count(LogCategory::media, "[SessionTelemetry] perf write failed: "), 1u);
        EXPECT_EQ(testing::readText(recorder->perfLogURL()), before);
    }
    pass(60s);
    EXPECT_EQ(lines(*recorder).size(), 3u);
}

TEST_F(Recorders, ReportWaitsForTheLastWriterAndKeepsTheStopTimeOfItsEnd) {
    auto recorder = make();
    recorder->startTimer();
    const UUID early = UUID::random();
    const UUID late = UUID::random();
    Recording first;
    first.fileName = "b.mp4";
    // Settled while the session still runs, this clip is stored for the report and does not
    // complete anything.
    recorder->settleMember(early, first, 10, 0, std::nullopt);
    recorder->addPendingMember(late);
    pass(20s);
    // Fixes the stop time at 20 s. The pending member delays the report but does not lengthen the
    // session.
    recorder->markEnded();
    EXPECT_FALSE(recorder->finished());
    pass(5s);
    // Camera events are timed from the session's start even after its end: 20 s + 5 s gives the 25
    // checked below.
    recorder->recordEvent({CameraEvent::Kind::leave, "cam", "gone"});
    Recording second;
    second.fileName = "a.mp4";
    recorder->settleMember(late, second, 20, 1, true);
    EXPECT_TRUE(recorder->finished());
    recorder->recordEvent({CameraEvent::Kind::join, "cam", "usb"});
    const auto json = report(*recorder);
    ASSERT_EQ(json["files"].size(), 2u);
    // The clip that settled last comes first, as files are ordered by name and not by arrival.
    EXPECT_EQ(json["files"][0]["fileName"], "a.mp4");
    EXPECT_EQ(json["files"][0]["truncated"], true);
    EXPECT_EQ(json["stoppedAt"], "2026-01-02T09:00:20Z");
    EXPECT_EQ(json["durationSeconds"], 20);
    ASSERT_EQ(json["cameraEvents"].size(), 1u);
    EXPECT_EQ(json["cameraEvents"][0]["t"], 25);
}

TEST_F(Recorders, TwoSessionsKeepTheirOwnFilesAndFlushAllWaitsForEveryWrite) {
    auto a = make();
    // The second recorder is made one second later, yet both timers start together. Elapsed time
    // counts from make, so the first session's samples fall at 61, 121 and 181 s and the second's
    // at 60, 120 and 180 s.
    pass(1s);
    auto b = make();
    a->startTimer();
    b->startTimer();
    for (int minute = 0; minute < 3; ++minute) {
        pass(60s);
    }
    a->markEnded();
    b->markEnded();
    SessionTelemetryRecorder::flushAll();
    EXPECT_TRUE(std::filesystem::exists(a->reportURL()));
    EXPECT_TRUE(std::filesystem::exists(b->reportURL()));
    EXPECT_NE(a->perfLogURL(), b->perfLogURL());
    for (const auto* recorder : {a.get(), b.get()}) {
        const auto log = lines(*recorder);
        // Three minute samples and the closing one from the end of the session. The loop below
        // leaves the closing line out.
        ASSERT_EQ(log.size(), 4u);
        // A line of the other session would carry a time off this session's minute grid.
        const double offset = recorder == a.get() ? 1 : 0;
        for (std::size_t i = 0; i + 1 < log.size(); ++i) {
            EXPECT_EQ(nlohmann::json::parse(log[i])["t"], 60.0 * double(i + 1) + offset);
        }
    }
}

}  // namespace
}  // namespace lumetra
