/*
 * Measures bracket depth in one pass over the text, with a counter and two flags instead of
 * recursion, so deep input costs no stack here.
 */
#include "Platform/Text/JSONNesting.h"

namespace lumetra {

bool exceedsJSONNesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a bracket after it stays text.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) {
                    return true;
                }
                break;
            case ']':
            case '}':
                // An unmatched closer leaves depth at 0; the unsigned counter would otherwise wrap
                // and exceed the limit.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

bool exceedsJSONNesting(std::span<const std::uint8_t> bytes, std::size_t limit) {
    return exceedsJSONNesting(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limit);
}

}  // namespace lumetra
