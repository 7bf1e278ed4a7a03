#include "Platform/GPU/TexturePool.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumetra {
namespace {

TEST(TextureTest, AMakeWithoutAContextLeavesTheSizeLimitToTheFirstThatHasOne) {
    // First in its process: a thread with no GL context asks before the device is made.
    std::unique_ptr<Texture> withoutContext;
    std::thread([&] { withoutContext = Texture::make(4, 4, TextureFormat::rgba8); }).join();
    EXPECT_FALSE(withoutContext);
    LUMETRA_REQUIRE_GPU();
    EXPECT_TRUE(Texture::make(4, 4, TextureFormat::rgba8));
}

TEST(TextureTest, TheCensusCountsEachLiveTexturesStorageUntilItGoes) {
    LUMETRA_REQUIRE_GPU();
    const Texture::Census before = Texture::census();
    auto wide = Texture::make(64, 32, TextureFormat::rgba16f);
    auto mask = Texture::make(10, 3, TextureFormat::r8);
    ASSERT_TRUE(wide && mask);
    EXPECT_EQ(Texture::census().textures, before.textures + 2);
    EXPECT_EQ(Texture::census().bytes, before.bytes + 64 * 32 * 8 + 10 * 3);
    wide.reset();
    // Released where no context is current: gone from the census though its name waits.
    std::thread([&] { mask.reset(); }).join();
    EXPECT_EQ(Texture::census().textures, before.textures);
    EXPECT_EQ(Texture::census().bytes, before.bytes);
    EXPECT_FALSE(Texture::make(0, 4, TextureFormat::rgba8));
    EXPECT_EQ(Texture::census().textures, before.textures) << "a refused make counts nothing";
}

TEST(TexturePoolTest, ReleasedTexturesAreReusedAndIdleOnesAgeOut) {
    LUMETRA_REQUIRE_GPU();
    auto pool = TexturePool::make();
    auto first = pool->acquire(8, 4, TextureFormat::rgba16f);
    ASSERT_TRUE(first);
    const Texture* address = first.get();
    auto other = pool->acquire(8, 4, TextureFormat::rgba16f);
    EXPECT_NE(other.get(), address) << "a texture in use is never handed out twice";
    EXPECT_NE(pool->acquire(8, 4, TextureFormat::r8).get(), address);
    first.reset();
    EXPECT_EQ(pool->statistics().idle, 2u);

    for (int frame = 0; frame < 3; ++frame) {
        auto again = pool->acquire(8, 4, TextureFormat::rgba16f);
        EXPECT_EQ(again.get(), address);
        pool->endFrame();
    }
    EXPECT_EQ(pool->statistics().made, 3u);

    // Idle textures go after idleFramesBeforeRelease frames; the one held stays.
    for (int frame = 0; frame <= TexturePool::idleFramesBeforeRelease; ++frame) {
        pool->endFrame();
    }
    EXPECT_EQ(pool->statistics().idle, 0u);
    auto held = other.get();
    other.reset();
    EXPECT_EQ(pool->statistics().idle, 1u);
    EXPECT_EQ(pool->acquire(8, 4, TextureFormat::rgba16f).get(), held);

    // A texture outlives the pool that made it.
    auto kept = pool->acquire(2, 2, TextureFormat::r8);
    pool->clear();
    pool.reset();
    EXPECT_EQ(kept->width(), 2);
}

}  // namespace
}  // namespace lumetra
