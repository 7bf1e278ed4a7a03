#pragma once

// Programs of image passes, one per pass shape, made on first need and kept. Internal to the
// image layer.

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageShaders.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra {

struct PassProgram {
    std::unique_ptr<ShaderProgram> program;
    int origin = -1;
    int flip = -1;
    int outputExtent = -1;
    // lumetraArgument0, 1, ... for kernels.
    std::vector<int> arguments;

    // Compiles fragmentSource behind the full-target vertex shader and looks up its uniforms.
    static std::expected<PassProgram, ShaderError> make(const std::string& fragmentSource,
                                                        std::size_t argumentCount = 0);
};

// What makes two passes need different programs: the pass kind, its modes, its input shapes.
struct PassKey {
    std::array<std::uint8_t, 2 * ImageShaders::maxFetches + 2> bytes{};
    std::size_t size = 0;

    void push(std::uint8_t b) { bytes[size++] = b; }
    friend bool operator==(const PassKey& a, const PassKey& b) {
        return a.size == b.size &&
               std::equal(a.bytes.begin(), a.bytes.begin() + long(a.size), b.bytes.begin());
    }
};

// Thread safe: a kernel's programs may be made on the warm-up thread.
class PassProgramCache {
public:
    // The program for key, made by build on the first call; null when it failed to build (it
    // is not tried again).
    template <typename Build>
    const PassProgram* get(const PassKey& key, Build build) {
        std::lock_guard guard(lock_);
        for (const auto& entry : entries_) {
            if (entry.key == key) {
                return entry.program ? &*entry.program : nullptr;
            }
        }
        entries_.push_back(Entry{key, build()});
        return entries_.back().program ? &*entries_.back().program : nullptr;
    }

private:
    struct Entry {
        PassKey key;
        std::unique_ptr<PassProgram> program;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace lumetra
