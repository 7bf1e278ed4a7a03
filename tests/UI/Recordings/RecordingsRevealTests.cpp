// Revealing the recordings folder and a clip through a file manager on a private session bus.
#include "UI/Recordings/RecordingsReveal.h"

#include "Platform/Desktop/FileManagerReveal.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeFileManager.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(RecordingsReveal, FileURIsEscapeEverythingButPathCharacters) {
    // The space, '#' and '%' become %20, %23 and %25. Left raw, '#' would start a URI fragment and
    // '%' would read as the start of an escape.
    EXPECT_EQ(FileManagerReveal::fileURI("/rec/2025-03-01_a b#%.mp4"),
              "file:///rec/2025-03-01_a%20b%23%25.mp4");
    // Escaping works on UTF-8 bytes, so the single character é gives two escapes, C3 and A9.
    EXPECT_EQ(FileManagerReveal::fileURI("/rec/caméra"), "file:///rec/cam%C3%A9ra");
}

TEST(RecordingsReveal, ShowItemsGetsTheFolderOrTheClipAndNoFileManagerOpensTheFolder) {
    testing::PrivateBus bus;
    if (!bus.ready()) {
        GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    std::vector<std::filesystem::path> opened;
    auto reveal = RecordingsReveal::make(
        *queue, [&](const std::filesystem::path& folder) { opened.push_back(folder); },
        bus.address());
    const std::filesystem::path folder = "/home/show/Recordings";
    {
        // The fake lives only in this block. Its destruction leaves the bus without a file manager
        // for the last reveal.
        testing::FakeFileManager manager(bus);
        ASSERT_TRUE(manager.ready());
        reveal->revealFolder(folder);
        reveal->revealClip(folder / "a b.mp4", folder);
        // With no clip given, nothing is asked for: three reveals leave two calls in the list, and
        // the folder opener stays unused.
        reveal->revealClip(std::nullopt, folder);
        reveal->drain();
        queue->runUntilIdle();
        EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{
                                       {"file:///home/show/Recordings"},
                                       {"file:///home/show/Recordings/a%20b.mp4"}}));
        EXPECT_TRUE(opened.empty());
    }
    // The fallback is handed the folder, not the clip's own path.
    reveal->revealClip(folder / "a.mp4", folder);
    reveal->drain();
    queue->runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{folder});
}

}  // namespace
}  // namespace lumetra
