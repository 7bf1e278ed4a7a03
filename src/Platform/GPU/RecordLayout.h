#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumetra {

class ShaderProgram;

// Vector fields of host records, laid out as Metal's float2, int2 and float4 (and float3 in a
// 16-byte slot, the fourth float written 0).
struct Float2 {
    float x = 0;
    float y = 0;
};
struct Int2 {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct Float4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

// One field of a record as the host writes it: its member name in the GLSL block, where its
// bytes start, how many bytes it fills, and for an array the number of elements.
struct RecordField {
    std::string_view name;
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t count = 1;
};

#define LUMETRA_RECORD_FIELD(Record, member)                         \
    ::lumetra::RecordField {                                         \
#member, offsetof(Record, member), sizeof(Record::member), 1 \
    }
#define LUMETRA_RECORD_ARRAY(Record, member)                                 \
    ::lumetra::RecordField {                                                 \
#member, offsetof(Record, member), sizeof(Record::member),           \
            std::extent_v < std::remove_cvref_t < decltype(Record::member)>> \
    }

// Which kind of GLSL block a record fills: a uniform block (std140), the elements of an array
// that fills a uniform block, or the elements of the runtime array of a shader storage block
// (std430).
struct RecordBlock {
    enum class Kind { uniform, storage };
    Kind kind = Kind::uniform;
    // The block's name (not its instance name).
    std::string_view name;
    // The array of records inside the block: always for a storage block; for a uniform block
    // that holds an array of records (at least two), else empty.
    std::string_view array;
};

// Compares a host record with the block as the driver laid it out (glGetProgramResourceiv), so
// that a field that std140 or std430 packs differently from the host cannot pass silently:
// every member of the block must be a field of the record, at the same offset, of the same size
// (arrays: the same count and element stride), and the record must fill the block (its size, or
// for a storage array the element stride). Pads the host writes must therefore be declared in
// the GLSL too. The error names the first difference. Where the program's context is current.
std::expected<void, std::string> checkRecordLayout(const ShaderProgram& program,
                                                   const RecordBlock& block,
                                                   std::span<const RecordField> fields,
                                                   std::size_t recordSize);

}  // namespace lumetra
