#include "CameraBookkeeping/CameraThumbnailStore.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// A renderer that keeps each request until the test completes it; the bitmap's width is the
// frame's width, so a test can tell which frame a thumbnail came from.
struct HeldRenders {
    struct Render {
        Image image;
        std::function<void(std::optional<Bitmap>)> done;
    };
    std::vector<Render> renders;

    CameraThumbnailStore::Renderer renderer() {
        return [this](const Image& image, std::function<void(std::optional<Bitmap>)> done) {
            renders.push_back({image, std::move(done)});
        };
    }
    void complete(std::size_t index, bool succeed = true) {
        auto render = std::move(renders.at(index));
        renders.erase(renders.begin() + std::ptrdiff_t(index));
        if (!succeed) {
            render.done(std::nullopt);
            return;
        }
        Bitmap bitmap;
        bitmap.width = int(render.image.extent().width);
        bitmap.height = 1;
        bitmap.pixels.resize(std::size_t(bitmap.width) * 4);
        render.done(std::move(bitmap));
    }
};

Image frameOfWidth(double width) {
    return Image::constantColor({}).cropped({0, 0, width, 10});
}

struct ThumbnailFixture : ::testing::Test {
    ManualMainQueue queue;
    HeldRenders held;
    std::shared_ptr<CameraThumbnailStore> store = CameraThumbnailStore::make(
        {held.renderer(), [this](std::function<void()> work) { queue.post(std::move(work)); },
         queue.clock(), &queue});
    std::set<std::string> program;
    int changes = 0;
    Subscription subscription = store->thumbnailsChanged().connect([this] { ++changes; });

    ThumbnailFixture() {
        store->programIdentities = [this] { return program; };
    }
    void poll(std::vector<CameraThumbnailStore::Frame> frames) { store->refresh(frames); }
    void finish(std::size_t index, bool succeed = true) {
        held.complete(index, succeed);
        queue.runUntilIdle();
    }
    int thumbnailWidth(const std::string& identity) {
        auto thumbnail = store->thumbnail(identity);
        return thumbnail ? thumbnail->width : -1;
    }
};

TEST_F(ThumbnailFixture, StartsOneTimerThatPollsTheProvider) {
    int polls = 0;
    store->provider = [&] {
        ++polls;
        return std::vector<CameraThumbnailStore::Frame>{{"a", frameOfWidth(11), 1}};
    };
    store->start();
    store->start();
    queue.advance(1.0);
    EXPECT_EQ(polls, 4);
    // One render in flight and one request waiting, however often polled.
    ASSERT_EQ(held.renders.size(), 1u);
    EXPECT_EQ(store->pendingVersion("a"), 1u);
    finish(0);
    ASSERT_EQ(held.renders.size(), 1u);
    finish(0);
    EXPECT_EQ(thumbnailWidth("a"), 11);
}

TEST_F(ThumbnailFixture, RendersOnlyNewFramesAndOffProgramAtMostEvery875ms) {
    poll({{"off", frameOfWidth(1), 1}, {"on", frameOfWidth(2), 1}});
    ASSERT_EQ(held.renders.size(), 2u);
    finish(1);
    finish(0);
    program = {"on"};
    EXPECT_EQ(changes, 1);  // two renders of one poll publish once

    // Unchanged versions never render again, however old the thumbnails get.
    queue.advance(5);
    poll({{"off", frameOfWidth(1), 1}, {"on", frameOfWidth(2), 1}});
    EXPECT_TRUE(held.renders.empty());

    poll({{"off", frameOfWidth(3), 2}, {"on", frameOfWidth(4), 2}});
    ASSERT_EQ(held.renders.size(), 2u);
    finish(0);
    finish(0);
    // New frames 0.5 s after the last render: the program camera at once, the other waits.
    queue.advance(0.5);
    poll({{"off", frameOfWidth(5), 3}, {"on", frameOfWidth(6), 3}});
    ASSERT_EQ(held.renders.size(), 1u);
    EXPECT_EQ(held.renders[0].image.extent().width, 6);
    finish(0);
    queue.advance(0.25);
    poll({{"off", frameOfWidth(5), 3}});
    EXPECT_TRUE(held.renders.empty());  // 0.75 s
    queue.advance(0.125);
    poll({{"off", frameOfWidth(5), 3}});
    ASSERT_EQ(held.renders.size(), 1u);  // 0.875 s
    finish(0);
    EXPECT_EQ(thumbnailWidth("off"), 5);
    EXPECT_EQ(thumbnailWidth("on"), 6);
}

TEST_F(ThumbnailFixture, KeepsOnlyTheNewestPendingRequestWhileARenderIsInFlight) {
    program = {"a"};
    poll({{"a", frameOfWidth(1), 1}});
    for (std::uint64_t version = 2; version <= 4; ++version) {
        poll({{"a", frameOfWidth(double(version)), version}});
    }
    ASSERT_EQ(held.renders.size(), 1u);
    EXPECT_EQ(store->pendingVersion("a"), 4u);
    finish(0);
    ASSERT_EQ(held.renders.size(), 1u);  // the pending request went out at once
    EXPECT_EQ(held.renders[0].image.extent().width, 4);
    EXPECT_FALSE(store->pendingVersion("a"));
    finish(0);
    EXPECT_EQ(thumbnailWidth("a"), 4);
    EXPECT_EQ(store->lastRenderedVersion("a"), 4u);
}

TEST_F(ThumbnailFixture, FailedRenderKeepsTheOldThumbnailAndAsksAgain) {
    poll({{"a", frameOfWidth(7), 1}});
    finish(0);
    queue.advance(1);
    poll({{"a", frameOfWidth(8), 2}});
    finish(0, false);
    EXPECT_EQ(thumbnailWidth("a"), 7);
    EXPECT_EQ(store->lastRenderedVersion("a"), 1u);
    poll({{"a", frameOfWidth(8), 2}});
    ASSERT_EQ(held.renders.size(), 1u);
}

TEST_F(ThumbnailFixture, RemoveDuringARenderDropsItsResultAndANewEpochIsAccepted) {
    poll({{"a", frameOfWidth(1), 1}});
    finish(0);
    queue.advance(1);
    poll({{"a", frameOfWidth(2), 2}});
    store->remove("a");
    EXPECT_EQ(thumbnailWidth("a"), -1);

    // Listed again before the old result arrives: the new request waits for it.
    poll({{"a", frameOfWidth(3), 3}});
    EXPECT_EQ(store->pendingVersion("a"), 3u);
    finish(0);  // the stale result
    EXPECT_EQ(thumbnailWidth("a"), -1);
    ASSERT_EQ(held.renders.size(), 1u);
    finish(0);
    EXPECT_EQ(thumbnailWidth("a"), 3);

    // A removed camera's late result with nothing listed again is dropped too.
    queue.advance(1);
    poll({{"a", frameOfWidth(4), 4}});
    store->remove("a");
    finish(0);
    EXPECT_EQ(thumbnailWidth("a"), -1);
    EXPECT_FALSE(store->lastRenderedVersion("a"));
}

TEST_F(ThumbnailFixture, PrunesUnlistedCamerasButKeepsTheirThumbnails) {
    poll({{"a", frameOfWidth(1), 1}, {"b", frameOfWidth(2), 1}});
    finish(0);
    queue.advance(1.2);
    poll({{"b", frameOfWidth(2), 1}});  // b still in flight, a unseen for 1.2 s
    EXPECT_FALSE(store->isSeen("a"));
    EXPECT_FALSE(store->lastRenderedVersion("a"));
    EXPECT_EQ(thumbnailWidth("a"), 1);
    // Back with the same version: renders at once, its bookkeeping is gone.
    poll({{"a", frameOfWidth(1), 1}});
    EXPECT_EQ(held.renders.size(), 2u);
}

TEST_F(ThumbnailFixture, InvisibleStoreDoesNothingButAppliesResultsUnderWay) {
    poll({{"a", frameOfWidth(1), 1}});
    store->setVisible(false);
    queue.advance(2);
    poll({{"b", frameOfWidth(2), 1}});
    EXPECT_FALSE(store->isSeen("b"));
    EXPECT_TRUE(store->isSeen("a"));  // not pruned
    finish(0);
    EXPECT_EQ(thumbnailWidth("a"), 1);
    EXPECT_TRUE(held.renders.empty());
}

TEST_F(ThumbnailFixture, ResultsAfterTheStoreIsGoneAreIgnored) {
    poll({{"a", frameOfWidth(1), 1}});
    store.reset();
    finish(0);
    SUCCEED();
}

}  // namespace
}  // namespace lumetra
