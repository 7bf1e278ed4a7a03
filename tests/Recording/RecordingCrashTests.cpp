#include "Diagnostics/EventLog.h"
#include "Platform/Media/FFmpegError.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingStore.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/MediaReadBack.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A store on the folder, as the next launch makes it.
std::shared_ptr<RecordingStore> storeOn(const std::filesystem::path& folder,
                                        const std::shared_ptr<ManualMainQueue>& queue,
                                        const std::shared_ptr<PersistenceHealth>& health,
                                        EventLog& eventLog) {
    RecordingStore::Configuration configuration;
    configuration.recordingsDirectory = folder;
    configuration.health = health;
    configuration.eventLog = &eventLog;
    configuration.mainQueue = queue;
    return RecordingStore::make(std::move(configuration));
}

// What the bytes of one killed writer's file hold, and what they must give.
struct KilledFile {
    std::filesystem::path path;
    int wholeFragments = 0;
    // Pictures in whole fragments, and the end of the last one that holds any, in seconds of
    // the file. The first fragments may hold sound alone while the encoder still looks ahead.
    int wholePictures = 0;
    double wholeEnd = 0;
    // Some picture's bytes are all there (also in a fragment cut short).
    bool holdsAPicture = false;
};

KilledFile examine(const std::filesystem::path& path) {
    KilledFile file{path};
    for (const auto& fragment : testing::fragments(path)) {
        file.holdsAPicture |= fragment.samplesInFile > 0;
        if (fragment.whole) {
            ++file.wholeFragments;
            file.wholePictures += fragment.samples;
            if (fragment.samples > 0) {
                file.wholeEnd = double(fragment.start + fragment.duration) / 600;
            }
        }
    }
    return file;
}

// The files the store lists, each of them one of the killed files with a duration that
// reaches the last whole picture's time.
std::multiset<std::string> listedFiles(const RecordingStore& store,
                                       const std::vector<KilledFile>& files) {
    std::multiset<std::string> listed;
    for (const auto& row : store.recordings()) {
        listed.insert(row.fileName);
        const auto file = std::find_if(files.begin(), files.end(), [&](const KilledFile& f) {
            return f.path.filename() == row.fileName;
        });
        EXPECT_NE(file, files.end()) << row.fileName;
        if (file != files.end()) {
            EXPECT_GE(row.durationSeconds, file->wholeEnd - 1.0 / 30 - 1e-6) << row.fileName;
        }
    }
    return listed;
}

// ffprobe opens the file as it was cut off and reads a duration that reaches the end of its
// last whole fragment with pictures.
void checkReadBack(const KilledFile& file) {
    SCOPED_TRACE(file.path.filename().string());
    const auto run = testing::runProgram(
        "/usr/bin/ffprobe",
        {"-v", "quiet", "-select_streams", "v", "-show_entries",
         "stream=codec_name:format=duration", "-of", "json", file.path.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto probe = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(probe.is_object());
    EXPECT_GE(std::stod(probe["format"].value("duration", std::string("0"))), file.wholeEnd - 1e-6);
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
}

// The file cut right after its last whole fragment, as a player gets it up to there.
std::filesystem::path wholeFragmentsOnly(const KilledFile& file,
                                         const std::filesystem::path& copy) {
    const auto size = std::int64_t(std::filesystem::file_size(file.path));
    std::int64_t end = 0;
    // The end of the last mdat in the file: a moof after it may declare samples that are not.
    for (const auto& box : testing::topLevelBoxes(file.path)) {
        if (box.offset + box.size > size) {
            break;
        }
        if (box.type == "mdat") {
            end = box.offset + box.size;
        }
    }
    std::filesystem::copy_file(file.path, copy);
    testing::truncateFile(copy, end);
    return copy;
}

// Children record through RecordingSession and are killed with SIGKILL at random moments,
// some while they start. Every file must play to its last whole fragment, and the next store
// on the folder lists the files that hold a picture, without a word about the others.
TEST(RecordingCrash, KilledWritersLeaveFilesThatPlayAndAreListedNextTime) {
    testing::TempDir dir;
    const auto folder = dir / "Lumetra";
    std::filesystem::create_directories(folder);
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::bernoulli_distribution duringStartUp(0.125);
    std::uniform_int_distribution<int> startUpMicroseconds(0, 40'000);
    std::uniform_int_distribution<int> runMicroseconds(0, 300'000);

    // Eight at a time: each one killed is followed by the next, until 104 were killed.
    constexpr int atOnce = 8;
    constexpr int total = 104;
    struct Child {
        pid_t pid = -1;
        std::filesystem::path ready;
        Clock::time_point started;
        std::optional<Clock::time_point> killAt;
    };
    auto spawn = [&](int number) {
        Child child;
        child.ready = dir / ("ready-" + std::to_string(number));
        child.started = Clock::now();
        child.pid = testing::spawnProcess(
            testing::testChildPath(), {"recording-loop", folder.string(), child.ready.string()});
        if (duringStartUp(random)) {
            child.killAt = child.started + std::chrono::microseconds(startUpMicroseconds(random));
        }
        return child;
    };
    std::vector<Child> running;
    int spawned = 0;
    int kills = 0;
    while (kills < total) {
        while (int(running.size()) < atOnce && spawned < total) {
            running.push_back(spawn(spawned++));
            ASSERT_GT(running.back().pid, 0);
        }
        const auto now = Clock::now();
        for (auto child = running.begin(); child != running.end();) {
            if (!child->killAt &&
                (std::filesystem::exists(child->ready) || now > child->started + 10s)) {
                child->killAt = now + std::chrono::microseconds(runMicroseconds(random));
            }
            if (!child->killAt || now < *child->killAt) {
                ++child;
                continue;
            }
            ::kill(child->pid, SIGKILL);
            const int status = testing::waitProcess(child->pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            ++kills;
            child = running.erase(child);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GE(kills, 100);

    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        paths.push_back(entry.path());
    }
    std::vector<KilledFile> files;
    for (const auto& path : paths) {
        files.push_back(examine(path));
    }
    // The reads run side by side; gtest's checks are safe from several threads.
    std::vector<std::future<void>> reads;
    std::atomic<std::size_t> nextFile{0};
    for (int worker = 0; worker < 8; ++worker) {
        reads.push_back(std::async(std::launch::async, [&] {
            for (std::size_t i = nextFile++; i < files.size(); i = nextFile++) {
                if (files[i].wholePictures > 0) {
                    checkReadBack(files[i]);
                }
            }
        }));
    }
    // Cut right after its last whole fragment, each file decodes without a word from FFmpeg.
    const auto scratch = dir / "scratch";
    std::filesystem::create_directories(scratch);
    {
        testing::LogCapture decodeLog;
        routeFFmpegLog();
        for (const auto& file : files) {
            if (file.wholePictures > 0) {
                SCOPED_TRACE(file.path.filename().string());
                const auto decoded = testing::decodeInProcess(
                    wholeFragmentsOnly(file, scratch / file.path.filename()));
                EXPECT_TRUE(decoded.succeeded) << decoded.errors;
                EXPECT_EQ(decoded.videoFrames, file.wholePictures);
            }
        }
        EXPECT_TRUE(decodeLog.entries().empty()) << decodeLog.entries().front().message;
    }
    for (auto& read : reads) {
        read.get();
    }
    int withFragments = 0;
    std::set<std::string> expected;
    for (const auto& file : files) {
        withFragments += file.wholePictures > 0;
        if (file.holdsAPicture) {
            expected.insert(file.path.filename().string());
        }
    }
    // Enough kills land after some fragments for the read-back to mean something, however
    // slowly a loaded machine (or a sanitizer) lets the children start to encode.
    EXPECT_GT(withFragments, kills / 8);

    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    auto health = PersistenceHealth::create(queue);
    EventLog eventLog;
    auto makeStore = [&] { return storeOn(folder, queue, health, eventLog); };
    testing::LogCapture log;
    auto store = makeStore();
    store->waitForRecovery();
    queue->runUntilIdle();
    store->flushIndexWrites();
    const auto listed = listedFiles(*store, files);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().message;
    store.reset();

    // The index it wrote loads as it is at the next start.
    auto next = makeStore();
    std::set<std::string> loaded;
    for (const auto& row : next->recordings()) {
        loaded.insert(row.fileName);
    }
    EXPECT_EQ(loaded, expected);
    next->waitForRecovery();
    queue->runUntilIdle();
    EXPECT_EQ(next->recordings().size(), expected.size());
    EXPECT_TRUE(health->allIssues().empty());
}

// A store records a session of the output and two cameras and is killed with SIGKILL once
// every file holds more than two fragments. The next store on the folder lists each file once,
// and each plays to its last whole fragment.
TEST(RecordingCrash, AKilledSessionLeavesEveryFilePlayableAndListedOnce) {
    testing::TempDir dir;
    const auto folder = dir / "Lumetra";
    std::filesystem::create_directories(folder);
    const auto ready = dir / "ready";
    const pid_t pid = testing::spawnProcess(
        testing::testChildPath(), {"recording-store-session", folder.string(), ready.string()});
    ASSERT_GT(pid, 0);
    const auto deadline = Clock::now() + 30s;
    while (!std::filesystem::exists(ready) && Clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    const bool wasReady = std::filesystem::exists(ready);
    ::kill(pid, SIGKILL);
    const int status = testing::waitProcess(pid);
    ASSERT_TRUE(wasReady) << "the child never got its files past two fragments";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::vector<KilledFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".mp4") {
            files.push_back(examine(entry.path()));
        }
    }
    ASSERT_EQ(files.size(), 3u);
    std::set<std::string> expected;
    for (const auto& file : files) {
        EXPECT_GE(file.wholeFragments, 2) << file.path.filename();
        checkReadBack(file);
        expected.insert(file.path.filename().string());
    }

    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    auto health = PersistenceHealth::create(queue);
    EventLog eventLog;
    auto makeStore = [&] {
        auto store = storeOn(folder, queue, health, eventLog);
        store->waitForRecovery();
        queue->runUntilIdle();
        store->flushIndexWrites();
        return store;
    };
    for (int launch = 0; launch < 2; ++launch) {
        auto store = makeStore();
        EXPECT_EQ(listedFiles(*store, files),
                  std::multiset<std::string>(expected.begin(), expected.end()))
            << "launch " << launch;
    }
}

}  // namespace
}  // namespace lumetra
