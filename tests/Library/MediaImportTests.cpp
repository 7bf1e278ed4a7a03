/*
 * Imports files into a media library in temporary folders and checks what lands on disk, what the
 * store publishes and what it logs. The fixture puts a hand-run main queue, a settable amount of
 * free space and a replaceable copier under the store. An import runs on the importer's own queue
 * and reports back through the main queue, so the helpers drain the first and then run the second
 * until the completion arrives. The full-disk test has no fixture and calls an importer directly
 * in a child process.
 */
#include "Library/MediaStore.h"
#include "Media/MediaLibraryFiles.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

using testing::paths;
using testing::readFile;
using testing::writeFile;

// Finds temporary files an import left behind. It looks at this one folder, not below it, and the
// folder must exist or the iterator throws.
std::vector<std::string> hiddenNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with('.')) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

class MediaImportTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path library = dir / "Media";
    fs::path outside = dir / "Outside";
    ManualMainQueue queue;
    NotificationCenter notifications;
    // Read through the lambda given to the store, so a test can change it between two imports. The
    // default is 1 TiB.
    std::optional<std::uint64_t> freeSpace = std::uint64_t(1) << 40;
    // Declared after the queue and the notification centre it is given pointers to, so it is
    // destroyed before them.
    std::unique_ptr<MediaStore> store;
    // Every import state, in the order the main queue saw them.
    std::vector<MediaImportState> states;
    Subscription observation;

    void SetUp() override {
        queue.adoptCurrentThread();
        fs::create_directories(library);
        fs::create_directories(outside);
    }

    void makeStore(MediaImporter::Copier copier = {}) {
        store = std::make_unique<MediaStore>(
            library, std::move(copier),
            MediaStore::Services{&queue, &notifications,
                                 [this](const fs::path&) { return freeSpace; }});
        observation = store->objectWillChange().connect([this] {
            // The signal comes before the change, so the state is read from a posted task. Other
            // changes of the store signal too, hence the check against the last state recorded.
            queue.post([this] {
                if (states.empty() || !(states.back() == store->importState())) {
                    states.push_back(store->importState());
                }
            });
        });
    }

    // Runs the main queue and the importer until the batch's completion ran.
    static void runUntil(ManualMainQueue& queue, MediaStore& store, const bool& done) {
        // Draining lets the importer post its results, and running the queue delivers them. The
        // limit of 1000 turns makes a lost completion fail the test and not hang it.
        for (int turn = 0; turn < 1000 && !done; ++turn) {
            store.drainImporter();
            queue.runUntilIdle();
        }
        ASSERT_TRUE(done);
    }

    std::vector<MediaItem> importAndWait(std::vector<fs::path> files,
                                         std::optional<std::string> folder) {
        bool done = false;
        std::vector<MediaItem> arrived;
        store->importFiles(std::move(files), folder, [&](std::vector<MediaItem> items) {
            arrived = std::move(items);
            done = true;
        });
        runUntil(queue, *store, done);
        queue.runUntilIdle();
        return arrived;
    }
};

TEST_F(MediaImportTest, CopiesAcceptedFilesOneAtATimeAndCountsTheRest) {
    writeFile(outside / "a.png", "png bytes");
    writeFile(outside / "b.txt");
    writeFile(outside / "c.mov", "mov bytes");
    makeStore();
    int itemChanges = 0;
    std::vector<MediaItem> lastItems = store->items();
    auto itemWatch = store->objectWillChange().connect([&] {
        queue.post([&] {
            if (store->items() != lastItems) {
                ++itemChanges;
                lastItems = store->items();
            }
        });
    });
    testing::LogCapture log;
    const auto arrived =
        importAndWait({outside / "a.png", outside / "b.txt", outside / "c.mov"}, "Shows");
    EXPECT_EQ(log.count(LogCategory::media, "[MediaStore] rejected: b.txt"), 1u);
    // The total is 2 and not 3, because b.txt is turned away before the copying starts; it counts
    // in the second number of the finished state.
    EXPECT_THAT(states, ElementsAre(MediaImportState::importing({0, 2, "a.png"}),
                                    MediaImportState::importing({1, 2, "c.mov"}),
                                    MediaImportState::finished(2, 1)));
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0], (MediaItem{"Shows/a.png", MediaItemKind::image}));
    EXPECT_EQ(arrived[1], (MediaItem{"Shows/c.mov", MediaItemKind::video}));
    EXPECT_EQ(readFile(library / "Shows/c.mov"), "mov bytes");
    EXPECT_EQ(itemChanges, 1) << "one rescan, at the end";
    EXPECT_TRUE(hiddenNames(library / "Shows").empty());

    // Only rejected files: finished at once; an empty list changes nothing.
    states.clear();
    // No importing state appears here, since nothing is left to copy. The empty list still calls
    // its completion, but leaves the previous finished state in place.
    EXPECT_TRUE(importAndWait({outside / "b.txt"}, std::nullopt).empty());
    EXPECT_THAT(states, ElementsAre(MediaImportState::finished(0, 1)));
    EXPECT_TRUE(importAndWait({}, std::nullopt).empty());
    EXPECT_EQ(store->importState(), MediaImportState::finished(0, 1));

    // A taken name lands numbered; ".." imports into the library folder itself.
    writeFile(outside / "PHOTO.JPG");
    // The earlier a.png went to Shows, so the name is still free in the library folder. The next
    // import finds it taken and gets "a 2.png".
    EXPECT_THAT(paths(importAndWait({outside / "a.png", outside / "PHOTO.JPG"}, "..")),
                ElementsAre("a.png", "PHOTO.JPG"));
    EXPECT_THAT(paths(importAndWait({outside / "a.png"}, "")), ElementsAre("a 2.png"));
}

TEST_F(MediaImportTest, AFailedCopyLeavesNothingBehindAndTheBatchGoesOn) {
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        writeFile(outside / name, name);
    }
    int calls = 0;
    makeStore([&calls](const fs::path& source,
                       const fs::path& destination) -> std::expected<void, MediaImportError> {
        // The second call writes part of the file and then fails, so the importer has something to
        // clean up before it goes on to three.png.
        if (++calls == 2) {
            writeFile(destination, "half");
            return std::unexpected(MediaImportError{EIO, "disk said no"});
        }
        return MediaImporter::defaultCopier(source, destination);
    });
    testing::LogCapture log;
    const auto arrived =
        importAndWait({outside / "one.png", outside / "two.png", outside / "three.png"}, "Shows");
    EXPECT_THAT(paths(arrived), ElementsAre("Shows/one.png", "Shows/three.png"));
    EXPECT_EQ(store->importState(), MediaImportState::finished(2, 1));
    EXPECT_EQ(log.count(LogCategory::media, "[MediaStore] copy failed for two.png: disk said no"),
              1u);
    EXPECT_TRUE(hiddenNames(library / "Shows").empty());
    EXPECT_FALSE(fs::exists(library / "Shows/two.png"));
}

TEST_F(MediaImportTest, OverlappingBatchesPublishOneFinished) {
    writeFile(outside / "Intro.mov", "first");
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    makeStore([&](const fs::path& source,
                  const fs::path& destination) -> std::expected<void, MediaImportError> {
        // Blocks the importer until the test opens the gate, so both batches are queued before the
        // first copy ends. Testing the flag in the wait also covers a gate opened before the
        // copier gets here.
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return MediaImporter::defaultCopier(source, destination);
    });
    bool firstDone = false, secondDone = false;
    std::vector<MediaItem> first, second;
    store->importFiles({outside / "Intro.mov"}, "Loops", [&](auto items) {
        first = std::move(items);
        firstDone = true;
    });
    store->importFiles({outside / "Intro.mov", outside / "notes.txt"}, "Loops", [&](auto items) {
        second = std::move(items);
        secondDone = true;
    });
    // The copier holds the importer's queue: the main queue runs on meanwhile.
    bool probed = false;
    queue.post([&] { probed = true; });
    queue.runUntilIdle();
    EXPECT_TRUE(probed);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    runUntil(queue, *store, firstDone);
    runUntil(queue, *store, secondDone);
    queue.runUntilIdle();
    // The destination is chosen on the importer's queue, so the second copy is numbered.
    EXPECT_THAT(paths(first), ElementsAre("Loops/Intro.mov"));
    EXPECT_THAT(paths(second), ElementsAre("Loops/Intro 2.mov"));
    const auto finished = std::count_if(states.begin(), states.end(), [](const auto& state) {
        return state.state == MediaImportState::Case::finished;
    });
    EXPECT_EQ(finished, 1);
    // The one finished state covers the last batch alone: one copy and the rejected notes.txt. A
    // sum over both batches would be (2, 1).
    EXPECT_EQ(store->importState(), MediaImportState::finished(1, 1));
}

TEST_F(MediaImportTest, OnlyRegularVisibleFilesAreCopied) {
    // Opening a pipe for reading would block while it has no writer, so the file type has to be
    // checked before the copy.
    ASSERT_EQ(::mkfifo((outside / "pipe.mov").c_str(), 0600), 0);
    fs::create_directories(outside / "x.png");
    writeFile(outside / "x.png/inside.png");
    writeFile(outside / ".x.png");
    // The name has 250 characters and fits a 255-byte limit by itself. The temporary name adds a
    // leading dot and ".importing", 11 more, which makes 261 and fails.
    writeFile(outside / (std::string(246, 'n') + ".png"));
    makeStore();
    testing::LogCapture log;
    const auto arrived = importAndWait({outside / "pipe.mov", outside / "x.png", outside / ".x.png",
                                        outside / (std::string(246, 'n') + ".png")},
                                       std::nullopt);
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(store->importState(), MediaImportState::finished(0, 4));
    EXPECT_EQ(log.count(LogCategory::media, "pipe.mov: not a regular file"), 1u);
    EXPECT_EQ(log.count(LogCategory::media, "x.png: not a regular file"), 1u);
    EXPECT_EQ(log.count(LogCategory::media, ".x.png: hidden name"), 1u);
    EXPECT_EQ(log.count(LogCategory::media, "File name too long"), 1u);
    EXPECT_TRUE(fs::is_empty(library));
}

TEST_F(MediaImportTest, APlantedLinkAtTheTemporaryNameIsRemovedNotFollowed) {
    writeFile(outside / "x.png", "new picture");
    writeFile(dir / "precious.txt", "keep me");
    // Writing through the link would overwrite precious.txt, so the link itself has to go before
    // the temporary file is created.
    fs::create_symlink(dir / "precious.txt", library / ".x.png.importing");
    makeStore();
    EXPECT_TRUE(store->items().empty()) << "a leftover is never listed";
    EXPECT_THAT(paths(importAndWait({outside / "x.png"}, std::nullopt)), ElementsAre("x.png"));
    EXPECT_EQ(readFile(dir / "precious.txt"), "keep me");
    EXPECT_EQ(readFile(library / "x.png"), "new picture");
    EXPECT_TRUE(hiddenNames(library).empty());
}

TEST_F(MediaImportTest, TheFreeSpaceReserveRefusesBeforeCopying) {
    writeFile(outside / "big.mov", std::string(4096, 'b'));
    makeStore();
    testing::LogCapture log;
    // One byte short: the file's 4096 bytes must fit on top of the reserve. An exact fit, as set
    // below, is enough.
    freeSpace = MediaImporter::freeSpaceReserve + 4095;
    EXPECT_TRUE(importAndWait({outside / "big.mov"}, std::nullopt).empty());
    EXPECT_EQ(log.count(LogCategory::media, "big.mov: not enough free space"), 1u);
    freeSpace = MediaImporter::freeSpaceReserve + 4096;
    EXPECT_THAT(paths(importAndWait({outside / "big.mov"}, std::nullopt)), ElementsAre("big.mov"));
}

// In a child with its own user and mount namespaces, a 1 MiB tmpfs over the library folder:
// the copy meets ENOSPC and its temporary file goes. 77: no namespace could be made.
int copyOntoAFullDisk(const fs::path& source, const fs::path& library) {
    // Read before unshare, because in the new user namespace the ids have no mapping yet and would
    // read as the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return 77;
    }
    const auto write = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        return bool(out.flush());
    };
    // The kernel takes a gid map from an unprivileged process only after setgroups is denied, so
    // that write comes first. The maps make the caller's one uid and gid appear as 0 inside.
    if (!write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return 77;
    }
    // Making the mounts private first keeps the tmpfs from showing up outside this process's
    // namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", library.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return 77;
    }
    // Reports 1 TiB free, so the reserve check passes and the copy itself runs into the full disk.
    MediaImporter importer({}, [](const fs::path&) { return std::uint64_t(1) << 40; });
    const auto result = importer.importFileNow(source, library);
    if (result || result.error().code != ENOSPC) {
        return 1;
    }
    // Checked in the child, since the tmpfs is visible only in its namespace. 0 is success, 1 a
    // wrong result of the import and 2 a leftover file.
    return hiddenNames(library).empty() && fs::is_empty(library) ? 0 : 2;
}

TEST(MediaImportDisk, AFullDiskFailsTheFileAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    fs::create_directories(dir / "Media");
    // 3 MiB cannot fit in the 1 MiB tmpfs, and the file lies outside the folder that gets covered.
    writeFile(dir / "big.mov", std::string(3 << 20, 'b'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Leaving through _exit skips destructors and exit handlers, so the child neither deletes the
    // parent's temporary folder nor goes on with the test run.
    if (child == 0) {
        ::_exit(copyOntoAFullDisk(dir / "big.mov", dir / "Media"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no user and mount namespace can be made here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lumetra
