#include "Platform/Media/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumetra {
namespace {

TEST(PixelBufferPool, ReusesFreeBuffersAndNeverHoldsMoreThanItsCapacity) {
    PixelBufferPool pool(3);
    auto a = pool.acquire(4, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width(), 4);
    EXPECT_GE(a->stride(), 16);
    const PixelBuffer* first = a.get();
    a.reset();
    EXPECT_EQ(pool.acquire(4, 2).get(), first) << "a free buffer of the size is reused";

    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.acquire(4, 2));
        ASSERT_TRUE(held.back());
    }
    EXPECT_FALSE(pool.acquire(4, 2)) << "all three in use";
    EXPECT_EQ(pool.inUseCount(), 3);

    // Released on another thread, a buffer is free again.
    std::thread([b = std::move(held.back())]() mutable { b.reset(); }).join();
    held.pop_back();
    EXPECT_TRUE(pool.acquire(4, 2));

    // A new size drops free buffers of the old one instead of growing.
    held.clear();
    auto other = pool.acquire(8, 8);
    ASSERT_TRUE(other);
    EXPECT_EQ(pool.count(), 1);
}

}  // namespace
}  // namespace lumetra
