/*
 * Turns UTF-8 into code points and back, and tests or case-maps code points with ICU in between.
 * The two case mappings share one helper that goes through UTF-16, the form ICU's string functions
 * take. Nothing is stored between calls.
 */
#include "Platform/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace lumetra::UnicodeText {

std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 value = 0;
        // A negative value marks a malformed sequence; at has moved past it even then, so the loop
        // always advances.
        U8_NEXT(bytes, at, length, value);
        if (value < 0) {
            // One replacement per byte of the bad sequence.
            for (std::int32_t k = start; k < at; ++k) {
                out.push_back(U'\uFFFD');
            }
            continue;
        }
        out.push_back(static_cast<char32_t>(value));
    }
    return out;
}

std::string utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t value : codePoints) {
        std::uint8_t bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        UBool failed = false;
        // Fails for surrogates and for values above U+10FFFF, which then come out as the three
        // bytes of U+FFFD.
        U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(value), failed);
        if (failed) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes), std::size_t(length));
    }
    return out;
}

bool isLetterMarkOrNumber(char32_t codePoint) {
    // Turns the category into one bit, so a single test covers letters, marks and numbers.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

namespace {

using CaseMapping = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*,
                                     UErrorCode*);

// Unicode's full case mapping with the root locale, so no language tailors it.
std::u32string mappedCase(std::u32string_view codePoints, CaseMapping mapping) {
    std::vector<UChar> source;
    source.reserve(codePoints.size());
    for (char32_t value : codePoints) {
        UChar units[2];
        std::int32_t length = 0;
        UBool failed = false;
        // Writes one unit, or two for a code point above U+FFFF; one that UTF-16 cannot hold goes
        // in as U+FFFD.
        U16_APPEND(units, length, 2, static_cast<UChar32>(value), failed);
        if (failed) {
            source.push_back(0xFFFD);
            continue;
        }
        source.insert(source.end(), units, units + length);
    }
    // Full mappings can grow the text (İ lowers to i and a combining dot, ß uppers to SS, ΐ to
    // three code points).
    std::vector<UChar> mapped(source.size() * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    // Returns the number of units written, which bounds the decoding loop; the rest of mapped is
    // unused.
    std::int32_t length =
        mapping(mapped.data(), static_cast<std::int32_t>(mapped.size()), source.data(),
                static_cast<std::int32_t>(source.size()), "", &status);
    if (U_FAILURE(status)) {
        // If ICU fails, the text is returned with its case unchanged.
        return std::u32string(codePoints);
    }
    std::u32string out;
    out.reserve(std::size_t(length));
    for (std::int32_t at = 0; at < length;) {
        UChar32 value = 0;
        // Reads a surrogate pair as one code point, so out can be shorter than length.
        U16_NEXT(mapped.data(), at, length, value);
        out.push_back(static_cast<char32_t>(value));
    }
    return out;
}

}  // namespace

std::u32string lowercased(std::u32string_view codePoints) {
    return mappedCase(codePoints, u_strToLower);
}

std::u32string uppercased(std::u32string_view codePoints) {
    return mappedCase(codePoints, u_strToUpper);
}

// Because of the decoding step, malformed bytes come back as U+FFFD and the result can differ in
// length from the input: "ß" is two bytes and becomes the two letters "SS".
std::string uppercasedUTF8(std::string_view text) {
    return utf8(uppercased(codePoints(text)));
}

}  // namespace lumetra::UnicodeText
