#pragma once

// Counts every operator new of the benchmark program that includes this header (in one source
// file only: it replaces the global allocation functions), so that a benchmark can report the
// allocations its hot path makes: in all, and on the calling thread alone.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace lumetra::bench {

inline std::atomic<std::uint64_t> allocations{0};
inline thread_local std::uint64_t threadAllocations = 0;

}  // namespace lumetra::bench

// Out of line, so that the compiler does not pair an inlined malloc with a sized delete and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    lumetra::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    ++lumetra::bench::threadAllocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
