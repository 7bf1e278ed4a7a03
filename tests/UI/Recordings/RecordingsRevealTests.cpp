// Revealing the recordings folder and a clip through a file manager on a private session bus.
#include "UI/Recordings/RecordingsReveal.h"

#include "Platform/Desktop/FileManagerReveal.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeBusService.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lumetra {
namespace {

// Speaks for org.freedesktop.FileManager1: keeps the URIs of each ShowItems.
class FakeFileManager {
public:
    explicit FakeFileManager(const testing::PrivateBus& bus) {
        service_.emplace(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", vtable, this);
    }
    bool ready() const { return service_->ready(); }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static int showItems(sd_bus_message* message, void* self, sd_bus_error*) {
        std::vector<std::string> uris;
        if (sd_bus_message_enter_container(message, 'a', "s") < 0) {
            return -EINVAL;
        }
        const char* uri = nullptr;
        while (sd_bus_message_read_basic(message, 's', &uri) > 0) {
            uris.emplace_back(uri);
        }
        sd_bus_message_exit_container(message);
        auto& manager = *static_cast<FakeFileManager*>(self);
        std::lock_guard lock(manager.mutex_);
        manager.calls_.push_back(std::move(uris));
        return sd_bus_reply_method_return(message, "");
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    std::optional<testing::FakeBusService> service_;
};

TEST(RecordingsReveal, FileURIsEscapeEverythingButPathCharacters) {
    EXPECT_EQ(FileManagerReveal::fileURI("/rec/2025-03-01_a b#%.mp4"),
              "file:///rec/2025-03-01_a%20b%23%25.mp4");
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
        FakeFileManager manager(bus);
        ASSERT_TRUE(manager.ready());
        reveal->revealFolder(folder);
        reveal->revealClip(folder / "a b.mp4", folder);
        reveal->revealClip(std::nullopt, folder);
        reveal->drain();
        queue->runUntilIdle();
        EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{
                                       {"file:///home/show/Recordings"},
                                       {"file:///home/show/Recordings/a%20b.mp4"}}));
        EXPECT_TRUE(opened.empty());
    }
    reveal->revealClip(folder / "a.mp4", folder);
    reveal->drain();
    queue->runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{folder});
}

}  // namespace
}  // namespace lumetra
