/*
 * Checks a media library on real temporary folders: scanning, folder filters, name cleaning,
 * renaming, moving and removing. The store scans when it is made, so most files are written first;
 * those added behind its back show up at the next rescan. Create, rename, move and remove act on
 * disk within the call, whereas imports and the rescan on becoming active need the main queue to
 * run. Several tests also look outside the library to see that nothing landed there.
 */
#include "Library/MediaStore.h"
#include "Media/MediaLibraryFiles.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/NotificationCenter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

using testing::paths;
using testing::readFile;
using testing::writeFile;

class MediaLibraryTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    fs::path library = dir / "Media";
    ManualMainQueue queue;
    NotificationCenter notifications;

    void SetUp() override {
        queue.adoptCurrentThread();
        fs::create_directories(library);
    }

    std::unique_ptr<MediaStore> makeStore(std::optional<fs::path> folder = std::nullopt) {
        return std::make_unique<MediaStore>(folder.value_or(library), MediaImporter::Copier{},
                                            MediaStore::Services{&queue, &notifications, {}});
    }
};

TEST_F(MediaLibraryTest, ScansByFolderThenNameAndFilters) {
    writeFile(library / "a.png");
    writeFile(library / "Shows/b.mov");
    writeFile(library / "Shows/2024/c.gif");
    auto store = makeStore();
    EXPECT_THAT(paths(store->items()), ElementsAre("a.png", "Shows/b.mov", "Shows/2024/c.gif"));
    EXPECT_EQ(store->items()[2].kind, MediaItemKind::animatedImage);
    EXPECT_THAT(store->folderPaths(), ElementsAre("Shows", "Shows/2024"));

    const struct {
        std::optional<std::string> filter;
        std::vector<std::string> shown;
    } filters[] = {
        {std::nullopt, {"a.png", "Shows/b.mov", "Shows/2024/c.gif"}},
        {"", {"a.png"}},
        {"Shows", {"Shows/b.mov", "Shows/2024/c.gif"}},
        {"Shows/2024", {"Shows/2024/c.gif"}},
        {"Show", {}},
    };
    for (const auto& f : filters) {
        // No filter shows everything, an empty one the library's top folder alone, and a folder
        // also shows what lies below it. "Show" matches nothing, because names are compared by
        // whole segments and not as text prefixes.
        store->setCurrentFolder(f.filter);
        EXPECT_EQ(paths(store->visibleItems()), f.shown) << f.filter.value_or("(none)");
        EXPECT_EQ(store->itemCount(f.filter), f.shown.size());
    }
}

TEST_F(MediaLibraryTest, ListsOnlyVisibleRegularMediaFilesInFileManagerOrder) {
    for (const char* name : {"clip 10.mov", "clip 2.mov", "Zeta.png", "alpha.png", "IMG_0001.HEIC",
                             ".hidden.png", ".Hidden/inside.png", "notes.txt", "scan.tif"}) {
        writeFile(library / name);
    }
    // A folder named like a picture is not an item itself, but its contents are listed.
    fs::create_directories(library / "x.png");
    writeFile(library / "x.png/inner.gif");
    writeFile(dir / "outside.png");
    fs::create_symlink(dir / "outside.png", library / "link.png");
    // This link points at the folder that contains the library, so following it would lead back
    // into the library again and again.
    fs::create_directory_symlink(dir.path(), library / "Linked");
    auto store = makeStore();
    // Numbers compare by value, so clip 2 comes before clip 10, and letter case is ignored. Hidden
    // files, notes.txt, scan.tif and both links are left out.
    EXPECT_THAT(paths(store->items()), ElementsAre("alpha.png", "clip 2.mov", "clip 10.mov",
                                                   "IMG_0001.HEIC", "Zeta.png", "x.png/inner.gif"));
}

TEST_F(MediaLibraryTest, AMissingFolderIsEmptyAndNotCreatedUntilItAppears) {
    const fs::path missing = dir / "nowhere";
    auto store = makeStore(missing);
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(fs::exists(missing));
    writeFile(missing / "late.png");
    // Becoming active rescans from a posted task, which a store that is gone never runs.
    notifications.post(NotificationCenter::applicationDidBecomeActive);
    EXPECT_TRUE(store->items().empty());
    queue.runUntilIdle();
    EXPECT_THAT(paths(store->items()), ElementsAre("late.png"));
    // This rescan is posted while the store lives and comes up after it is gone, so the task must
    // not touch the store.
    notifications.post(NotificationCenter::applicationDidBecomeActive);
    store.reset();
    queue.runUntilIdle();
}

TEST_F(MediaLibraryTest, CreatesCleanedFoldersAndSelectsThem) {
    auto store = makeStore();
    int changes = 0;
    auto subscription = store->objectWillChange().connect([&] { ++changes; });
    // Nothing is left of these names after cleaning, so no folder is selected and no change is
    // signalled.
    for (const char* nothing : {"..", "/", "   ", "/../"}) {
        store->createFolder(nothing);
    }
    EXPECT_EQ(store->currentFolder(), std::nullopt);
    EXPECT_EQ(changes, 0);
    // The ".." is dropped and not resolved, which gives Shows/2024 and not 2024. The new folder
    // holds no media, so it can be the current folder and still be missing from the folder list.
    store->createFolder("  /Shows/../2024//  ");
    EXPECT_TRUE(fs::is_directory(library / "Shows/2024"));
    EXPECT_EQ(store->currentFolder(), "Shows/2024");
    EXPECT_TRUE(store->folderPaths().empty());
}

TEST_F(MediaLibraryTest, FolderNamesAreCleanedSegmentBySegment) {
    // Each segment is trimmed first and dropped if it is then empty or starts with a dot: "a/./ b
    // c /" splits into "a", ".", "b c" and "", leaving "a/b c". The last case needs its explicit
    // length, as a plain literal would end at the null byte; the segment holding that byte is
    // dropped whole.
    const struct {
        std::string typed;
        std::string cleaned;
    } cases[] = {
        {"Live Sets", "Live Sets"},
        {"  /Shows/../2024//  ", "Shows/2024"},
        {"/ ../x", "x"},
        {" .. / .. /x", "x"},
        {"a/./ b c /", "a/b c"},
        {"Shows/ .hidden/2024", "Shows/2024"},
        {"....", ""},
        {" . ", ""},
        {".config", ""},
        {std::string("a\0b/c", 5), "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MediaStore::sanitizeFolderName(c.typed), c.cleaned) << c.typed;
    }
}

TEST_F(MediaLibraryTest, NoFolderNameWritesOutsideTheLibrary) {
    writeFile(library / "clip.mov", "clip");
    writeFile(dir / "source.png", "png");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", library / "Linked");
    auto store = makeStore();
    // In the first two names the ".." sits beside a space, so it shows only after trimming. The
    // third is clean text, but its first segment is a link that leads out of the library.
    for (const char* name : {"/ ../made", " .. /made", "Linked/made"}) {
        store->createFolder(name);
    }
    EXPECT_FALSE(fs::exists(dir / "made"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere/made"));
    EXPECT_TRUE(fs::is_directory(library / "made"));

    testing::LogCapture log;
    store->move({"clip.mov", MediaItemKind::video}, "/ ../moved");
    EXPECT_FALSE(fs::exists(dir / "moved"));
    EXPECT_EQ(readFile(library / "moved/clip.mov"), "clip");
    store->move({"moved/clip.mov", MediaItemKind::video}, "Linked");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/clip.mov"));
    EXPECT_EQ(readFile(library / "moved/clip.mov"), "clip");

    for (const char* folder : {"/ ../imported", "Linked"}) {
        store->importFiles({dir / "source.png"}, std::string(folder));
        store->drainImporter();
        queue.runUntilIdle();
    }
    EXPECT_FALSE(fs::exists(dir / "imported"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere/source.png"));
    EXPECT_EQ(readFile(library / "imported/source.png"), "png");
}

TEST_F(MediaLibraryTest, RenamesInPlaceKeepingTheExtension) {
    writeFile(library / "Loops/Intro.mov", "intro");
    writeFile(library / "clip.mov", "clip");
    auto store = makeStore();
    const MediaItem intro{"Loops/Intro.mov", MediaItemKind::video};
    // The file's own name counts as taken, so renaming it to the same name gives "Intro 2.mov".
    store->rename(intro, "Intro");
    EXPECT_EQ(readFile(library / "Loops/Intro 2.mov"), "intro");
    // The space and the line break are trimmed, and the typed .mp4 gives way to the file's own
    // .mov.
    store->rename({"clip.mov", MediaItemKind::video}, " intro.mp4\n");
    EXPECT_EQ(readFile(library / "intro.mov"), "clip");

    // Names that would leave the folder, name a folder or be cut short do nothing.
    testing::LogCapture log;
    const MediaItem moved{"Loops/Intro 2.mov", MediaItemKind::video};
    // A null byte would cut the path off after "a"; the string is built with its length so that
    // the byte reaches the store.
    for (const std::string& name :
         std::vector<std::string>{"../../x", "a/b", ".", "..", std::string("a\0b", 3), "  "}) {
        store->rename(moved, name);
    }
    EXPECT_THAT(paths(store->items()), ElementsAre("intro.mov", "Loops/Intro 2.mov"));
    EXPECT_FALSE(fs::exists(dir / "x.mov"));
    // Nor names that would hide the file.
    for (const char* hidden : {".secret", "....", " .x"}) {
        store->rename(moved, hidden);
    }
    EXPECT_THAT(paths(store->items()), ElementsAre("intro.mov", "Loops/Intro 2.mov"));
    // Counts hidden entries too, so a file renamed out of sight beside this one would show.
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "Loops"), {}), 1);
}

TEST_F(MediaLibraryTest, MovesWithoutEverReplacingAFile) {
    writeFile(library / "Intro.mov", "mine");
    writeFile(library / "Shows/Intro.mov", "theirs");
    // Takes each numbered name up to 999. The search for a free name then gives up and returns the
    // plain one, which is taken as well, so the move itself has to refuse to replace a file.
    for (int n = 2; n <= 999; ++n) {
        writeFile(library / ("Shows/Intro " + std::to_string(n) + ".mov"), "taken");
    }
    auto store = makeStore();
    testing::LogCapture log;
    const MediaItem intro{"Intro.mov", MediaItemKind::video};
    EXPECT_EQ(MediaStore::uniquedDestination("Intro.mov", library / "Shows"),
              library / "Shows/Intro.mov");
    store->move(intro, "Shows");
    EXPECT_EQ(readFile(library / "Intro.mov"), "mine");
    EXPECT_EQ(readFile(library / "Shows/Intro.mov"), "theirs");
    EXPECT_EQ(log.count(LogCategory::media, "could not move Intro.mov"), 1u);

    // Into its own folder: the next free name; a file without an extension counts too.
    store->move(intro, std::nullopt);
    EXPECT_EQ(readFile(library / "Intro 2.mov"), "mine");
    // Written behind the store's back: the free name is looked up on disk, not in the store's
    // list.
    writeFile(library / "Readme");
    EXPECT_EQ(MediaStore::uniquedDestination("Readme", library), library / "Readme 2");

    // A file that is already gone: nothing but the rescan and a log line.
    store->remove({"gone.png", MediaItemKind::image});
    store->remove({"Intro 2.mov", MediaItemKind::video});
    EXPECT_FALSE(fs::exists(library / "Intro 2.mov"));
    EXPECT_EQ(log.count(LogCategory::media, "could not remove gone.png"), 1u);
}

}  // namespace
}  // namespace lumetra
