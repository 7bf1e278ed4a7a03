#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumetra {

// Lays out a std140 uniform block field by field, in declaration order: scalars on 4 bytes,
// vec2 on 8, vec3 and vec4 on 16, arrays and structs on 16 with each element rounded up to 16,
// mat4 as four vec4 columns.
class Std140Writer {
public:
    Std140Writer& scalar(float v) { return put(&v, 4, 4); }
    Std140Writer& scalar(std::int32_t v) { return put(&v, 4, 4); }
    Std140Writer& scalar(std::uint32_t v) { return put(&v, 4, 4); }
    Std140Writer& vec2(float x, float y) {
        float v[2] = {x, y};
        return put(v, 8, 8);
    }
    Std140Writer& vec3(float x, float y, float z) {
        float v[3] = {x, y, z};
        return put(v, 12, 16);
    }
    Std140Writer& vec4(float x, float y, float z, float w) {
        float v[4] = {x, y, z, w};
        return put(v, 16, 16);
    }
    Std140Writer& ivec4(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
        std::int32_t v[4] = {x, y, z, w};
        return put(v, 16, 16);
    }
    // Column-major.
    Std140Writer& mat4(const std::array<float, 16>& columns) { return put(columns.data(), 64, 16); }
    // Starts a struct or array element: aligns to 16.
    Std140Writer& beginStruct() { return align(16); }
    Std140Writer& endStruct() { return align(16); }

    std::span<const std::byte> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // Keeps the storage for the next block.
    void clear() { bytes_.clear(); }

private:
    Std140Writer& align(std::size_t alignment) {
        bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment);
        return *this;
    }
    Std140Writer& put(const void* data, std::size_t size, std::size_t alignment);

    std::vector<std::byte> bytes_;
};

// A GL uniform buffer, bound to a block binding point for the passes that read it.
class UniformBuffer {
public:
    UniformBuffer();
    ~UniformBuffer();
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    // Replaces the contents; storage grows only when the block grows.
    void update(std::span<const std::byte> bytes);
    void bind(unsigned int bindingPoint) const;
    unsigned int name() const { return name_; }

    // Buffers made since launch: shows whether a steady frame made one.
    static std::uint64_t madeCount();

private:
    unsigned int name_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace lumetra
