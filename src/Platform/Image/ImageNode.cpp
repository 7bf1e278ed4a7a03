#include "Platform/Image/ImageNode.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LUMETRA_POISON_FREE_NODES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMETRA_POISON_FREE_NODES 1
#endif
#endif
#ifdef LUMETRA_POISON_FREE_NODES
#include <sanitizer/asan_interface.h>
#endif

namespace lumetra {

namespace {

// Freed blocks of one size, kept up to a bound (beyond it they go back to the heap). Never
// destroyed, so that a node released during static destruction still finds it.
class BlockPool {
public:
    explicit BlockPool(std::size_t size) : size_(size) { free_.reserve(maxFreeBlocks); }

    void* take() {
        {
            std::lock_guard guard(lock_);
            if (!free_.empty()) {
                void* block = free_.back();
                free_.pop_back();
#ifdef LUMETRA_POISON_FREE_NODES
                ASAN_UNPOISON_MEMORY_REGION(block, size_);
#endif
                return block;
            }
        }
        return ::operator new(size_);
    }

    void give(void* block) {
        {
            std::lock_guard guard(lock_);
            if (free_.size() < maxFreeBlocks) {
#ifdef LUMETRA_POISON_FREE_NODES
                // A node used after its release still shows up in the sanitizer build.
                ASAN_POISON_MEMORY_REGION(block, size_);
#endif
                free_.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    // About 150 bytes each: at most some 600 KB kept.
    static constexpr std::size_t maxFreeBlocks = 4096;
    std::size_t size_;
    std::mutex lock_;
    std::vector<void*> free_;
};

// Hands out the blocks of shared pointers to nodes (node and count in one block).
template <typename T>
struct PooledAllocator {
    using value_type = T;

    PooledAllocator() = default;
    template <typename U>
    PooledAllocator(const PooledAllocator<U>&) {}

    static BlockPool& pool() {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        static BlockPool* const blocks = new BlockPool(sizeof(T));
        return *blocks;
    }
    T* allocate(std::size_t n) {
        if (n != 1) {
            return std::allocator<T>().allocate(n);
        }
        return static_cast<T*>(pool().take());
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        pool().give(p);
    }
    template <typename U>
    friend bool operator==(const PooledAllocator&, const PooledAllocator<U>&) {
        return true;
    }
};

}  // namespace

std::shared_ptr<const ImageNode> ImageNode::make(Rect extent, Payload payload) {
    return std::allocate_shared<const ImageNode>(PooledAllocator<ImageNode>(),
                                                 ImageNode{extent, std::move(payload)});
}

}  // namespace lumetra
