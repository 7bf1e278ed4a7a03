#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumetra {

// How deep a JSON document read from disk may nest objects and arrays. Writing, copying or
// comparing a parsed value recurses once per level, so a deeper document could overflow the
// stack of the thread that touches it. Real payloads nest fewer than ten levels.
inline constexpr std::size_t maxJSONNestingDepth = 128;

// True when the text opens more than limit objects and arrays inside one another. Brackets in
// strings do not count; the text need not be valid JSON. Stops at the first level too many.
bool exceedsJSONNesting(std::string_view text, std::size_t limit = maxJSONNestingDepth);
bool exceedsJSONNesting(std::span<const std::uint8_t> bytes,
                        std::size_t limit = maxJSONNestingDepth);

}  // namespace lumetra
