/*
 * Asks the driver for the members of one block and matches them by name to the host's fields.
 * readMember fetches a member, and checkRecordLayout strips the block and array prefixes from its
 * name, then compares offset, element count and size. A second pass finds host fields that the
 * block lacks, and the last step compares the array stride or the block size with the record size.
 * The first mismatch ends the check with its message.
 */
#include "Platform/GPU/RecordLayout.h"

#include "Platform/GPU/ShaderProgram.h"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace lumetra {

namespace {

// Bytes of one value without padding, so a vec3 is 12. The result 0 means an unlisted type, which
// checkRecordLayout reports as an error.
std::size_t typeSize(GLenum type) {
    switch (type) {
        case GL_FLOAT:
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_BOOL:
            return 4;
        case GL_FLOAT_VEC2:
        case GL_INT_VEC2:
        case GL_UNSIGNED_INT_VEC2:
            return 8;
        case GL_FLOAT_VEC3:
        case GL_INT_VEC3:
        case GL_UNSIGNED_INT_VEC3:
            return 12;
        case GL_FLOAT_VEC4:
        case GL_INT_VEC4:
        case GL_UNSIGNED_INT_VEC4:
            return 16;
        case GL_FLOAT_MAT4:
            return 64;
        default:
            return 0;
    }
}

// Leaves text as it is when the prefix does not match, so callers can use it both to test and to
// strip.
bool stripPrefix(std::string& text, std::string_view prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    text.erase(0, prefix.size());
    return true;
}

struct Member {
    std::string name;
    GLenum type = 0;
    std::size_t offset = 0;
    std::size_t count = 1;
    std::size_t stride = 0;
    std::size_t topLevelStride = 0;
};

Member readMember(GLuint program, GLenum interface, GLuint index, bool storage) {
    const GLenum properties[] = {GL_NAME_LENGTH, GL_TYPE,         GL_OFFSET,
                                 GL_ARRAY_SIZE,  GL_ARRAY_STRIDE, GL_TOP_LEVEL_ARRAY_STRIDE};
    // values follows this order. The top-level stride stands last because it can be queried for
    // buffer variables but not for uniforms; for those only five are asked and values[5] stays 0.
    GLint values[6] = {};
    glGetProgramResourceiv(program, interface, index, storage ? 6 : 5, properties, 6, nullptr,
                           values);
    std::string name(std::size_t(std::max(values[0], 1)), '\0');
    glGetProgramResourceName(program, interface, index, GLsizei(name.size()), nullptr, name.data());
    while (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    return Member{std::move(name),        GLenum(values[1]),      std::size_t(values[2]),
                  std::size_t(values[3]), std::size_t(values[4]), std::size_t(values[5])};
}

}  // namespace

std::expected<void, std::string> checkRecordLayout(const ShaderProgram& program,
                                                   const RecordBlock& block,
                                                   std::span<const RecordField> fields,
                                                   std::size_t recordSize) {
    using Error = std::unexpected<std::string>;
    bool storage = block.kind == RecordBlock::Kind::storage;
    GLenum blockInterface = storage ? GL_SHADER_STORAGE_BLOCK : GL_UNIFORM_BLOCK;
    GLenum memberInterface = storage ? GL_BUFFER_VARIABLE : GL_UNIFORM;
    GLuint p = program.name();
    std::string blockName(block.name);
    GLuint index = glGetProgramResourceIndex(p, blockInterface, blockName.c_str());
    if (index == GL_INVALID_INDEX) {
        return Error(fmt::format("no active block '{}'", blockName));
    }
    const GLenum blockProperties[] = {GL_BUFFER_DATA_SIZE, GL_NUM_ACTIVE_VARIABLES};
    GLint blockValues[2] = {};
    glGetProgramResourceiv(p, blockInterface, index, 2, blockProperties, 2, nullptr, blockValues);
    std::vector<GLint> indices(std::size_t(std::max(blockValues[1], 0)));
    const GLenum active = GL_ACTIVE_VARIABLES;
    glGetProgramResourceiv(p, blockInterface, index, 1, &active, GLsizei(indices.size()), nullptr,
                           indices.data());

    std::vector<bool> seen(fields.size(), false);
    // Records: where element 0 of the array starts in the block.
    std::optional<std::size_t> base;
    std::size_t arrayStride = 0;
    // A uniform block lists every element of its array: element 1's first member (offset and
    // name) gives the stride, the elements after it are not compared.
    const bool uniformArray = !storage && !block.array.empty();
    std::optional<std::pair<std::string, std::size_t>> secondElement;
    std::vector<std::pair<std::string, std::size_t>> firstElement;
    for (GLint memberIndex : indices) {
        Member m = readMember(p, memberInterface, GLuint(memberIndex), storage);
        std::string name = m.name;
        // GL puts the block name in front of members only when the block has an instance name, so
        // a name without it is accepted too.
        stripPrefix(name, blockName + ".");
        if (uniformArray && !name.starts_with(std::string(block.array) + "[0].")) {
            std::string element = name;
            if (!stripPrefix(element, std::string(block.array) + "[")) {
                return Error(fmt::format("member '{}' of '{}' lies outside the array '{}'", m.name,
                                         blockName, block.array));
            }
            // With an array named items, items[1].color is cut to color and noted with its offset,
            // while items[2].color is skipped.
            if (stripPrefix(element, "1].") && !secondElement) {
                secondElement.emplace(element, m.offset);
            }
            continue;
        }
        if ((storage || uniformArray) && !stripPrefix(name, std::string(block.array) + "[0].")) {
            return Error(fmt::format("member '{}' of '{}' lies outside the array '{}'", m.name,
                                     blockName, block.array));
        }
        if (uniformArray) {
            // The name goes in before a trailing [0] is cut off, in the same form as the one noted
            // for element 1, so the two can be compared.
            firstElement.emplace_back(name, m.offset);
        }
        // GL lists an array member as weights[0], while the host field is named weights.
        if (name.size() > 3 && name.ends_with("[0]")) {
            name.resize(name.size() - 3);
        }
        std::size_t at = 0;
        while (at < fields.size() && fields[at].name != name) {
            ++at;
        }
        if (at == fields.size()) {
            return Error(
                fmt::format("'{}' at offset {} is not written by the host", m.name, m.offset));
        }
        const RecordField& field = fields[at];
        seen[at] = true;
        std::size_t size = typeSize(m.type);
        if (size == 0) {
            return Error(
                fmt::format("'{}' has a type the check does not know (0x{:x})", m.name, m.type));
        }
        if (storage || uniformArray) {
            if (!base) {
                // The first member seen fixes the base: at 16 in the block and 0 in the host
                // record, it gives 16. The min stops the unsigned subtraction from wrapping: 4
                // against 8 gives base 0, and the offset check below then fails.
                base = m.offset - std::min(m.offset, field.offset);
            }
            if (storage) {
                arrayStride = m.topLevelStride;
            }
        }
        std::size_t offset = m.offset - base.value_or(0);
        if (offset != field.offset) {
            return Error(fmt::format("'{}' is at offset {} in the shader, {} in the host record",
                                     name, offset, field.offset));
        }
        // A host float[4] has size 16 and count 4, so its stride is 4. std140 spaces the elements
        // of a float array 16 bytes apart, so that pair is refused. A count of 0 is divided as 1.
        std::size_t hostStride = field.size / std::max<std::size_t>(field.count, 1);
        std::size_t stride = m.count > 1 ? m.stride : size;
        if (m.count != field.count || (m.count > 1 ? stride != hostStride : size != field.size)) {
            return Error(
                fmt::format("'{}' takes {} × {} bytes in the shader, {} × {} in the host "
                            "record",
                            name, m.count, stride, field.count, hostStride));
        }
    }
    // The loop above starts from the block's members; this one catches fields that exist only in
    // the host record.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i]) {
            return Error(
                fmt::format("host field '{}' is not a member of '{}'", fields[i].name, blockName));
        }
    }
    if (uniformArray) {
        for (const auto& [name, offset] : firstElement) {
            // If color sits at 16 in element 0 and at 48 in element 1, the stride is 32. Without a
            // match it stays 0, which no record size above 0 equals.
            if (secondElement && secondElement->first == name) {
                arrayStride = secondElement->second - offset;
            }
        }
    }
    if (storage || uniformArray) {
        if (arrayStride != recordSize) {
            return Error(
                fmt::format("records of '{}' are {} bytes apart in the shader, {} in the "
                            "host",
                            block.array, arrayStride, recordSize));
        }
    } else {
        std::size_t dataSize = std::size_t(blockValues[0]);
        // The block may be larger by its padding to a multiple of 16: a 20-byte record accepts 20
        // to 32 bytes, since (20 + 15) / 16 * 16 = 32.
        if (dataSize < recordSize || dataSize > (recordSize + 15) / 16 * 16) {
            return Error(fmt::format("block '{}' holds {} bytes, the host record {}", blockName,
                                     dataSize, recordSize));
        }
    }
    return {};
}

}  // namespace lumetra
