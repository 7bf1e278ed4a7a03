/*
 * Decodes UTF-8 into code points, applies ICU's character properties, case mappings, normalization
 * and text breaking, and encodes results back to UTF-8. The case functions on UTF-8 are chains of
 * codePoints, a mapping and utf8, while composedNFC goes through UTF-16 because ICU's normalizer
 * works on it. Trimming and the grapheme search find byte offsets instead and cut the original
 * bytes. Nothing is kept between calls, and where ICU reports an error the functions fall back to
 * a simpler answer rather than fail.
 */
#include "Platform/Text/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumetra::UnicodeText {

std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    // The byte count is an upper bound: a code point takes at least one byte and a bad byte gives
    // one replacement, so out never reallocates.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 value = 0;
        // U8_NEXT moves at past what it read, also on an error, so the loop ends. For "a" followed
        // by the cut-off bytes E2 82 the second pass goes from 1 to 3 with a negative value, which
        // gives two replacements.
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
        // Surrogates and values above U+10FFFF set failed and write nothing; the three bytes
        // appended below are U+FFFD in UTF-8.
        U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(value), failed);
        if (failed) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes), std::size_t(length));
    }
    return out;
}

std::u16string utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a one- to three-byte sequence becomes one unit and a four-byte
    // sequence becomes a surrogate pair.
    out.reserve(text.size());
    for (char32_t value : codePoints(text)) {
        UChar units[U16_MAX_LENGTH];
        std::int32_t length = 0;
        [[maybe_unused]] UBool failed = false;
        // Code points come from codePoints, so every one fits.
        U16_APPEND(units, length, U16_MAX_LENGTH, static_cast<UChar32>(value), failed);
        out.append(reinterpret_cast<const char16_t*>(units), std::size_t(length));
    }
    return out;
}

bool isLetterMarkOrNumber(char32_t codePoint) {
    // The mask has the single bit of the code point's general category, so one test covers the
    // subcategories of all three groups.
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
        U16_APPEND(units, length, 2, static_cast<UChar32>(value), failed);
        if (failed) {
            // A lone surrogate or a value out of range cannot be written as UTF-16 and is mapped
            // as U+FFFD.
            source.push_back(0xFFFD);
            continue;
        }
        source.insert(source.end(), units, units + length);
    }
    // Full mappings can grow the text (İ lowers to i and a combining dot, ß uppers to SS, ΐ to
    // three code points).
    std::vector<UChar> mapped(source.size() * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    // The lengths are passed explicitly, so a zero code point inside the text does not end it.
    std::int32_t length =
        mapping(mapped.data(), static_cast<std::int32_t>(mapped.size()), source.data(),
                static_cast<std::int32_t>(source.size()), "", &status);
    if (U_FAILURE(status)) {
        // On an ICU error the caller gets its text back unmapped, not an empty string.
        return std::u32string(codePoints);
    }
    std::u32string out;
    out.reserve(std::size_t(length));
    for (std::int32_t at = 0; at < length;) {
        UChar32 value = 0;
        // Joins a surrogate pair into one code point, moving at by one or two units.
        U16_NEXT(mapped.data(), at, length, value);
        out.push_back(static_cast<char32_t>(value));
    }
    return out;
}

}  // namespace

// ICU sees the whole string at once, so mappings that depend on context work: a capital sigma at
// the end of a word lowers to ς, elsewhere to σ. Mapping one code point at a time would lose this.
std::u32string lowercased(std::u32string_view codePoints) {
    return mappedCase(codePoints, u_strToLower);
}

std::u32string uppercased(std::u32string_view codePoints) {
    return mappedCase(codePoints, u_strToUpper);
}

std::string uppercasedUTF8(std::string_view text) {
    return utf8(uppercased(codePoints(text)));
}

std::string lowercasedUTF8(std::string_view text) {
    return utf8(lowercased(codePoints(text)));
}

bool isWhitespace(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE) != 0;
}

// Moves start forward and end backward over whole code points. "  a b " with a line feed after it
// is 7 bytes: start stops at 2 and end at 5, leaving "a b". Text of nothing but white space brings
// start to the end, so the second loop is skipped and the result is empty.
std::string trimmedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 value = 0;
        U8_NEXT(bytes, next, length, value);
        // A malformed sequence stops the trimming and is kept as it is.
        if (value < 0 || !isWhitespace(static_cast<char32_t>(value))) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 value = 0;
        // start is the lower bound, so the backward step cannot read into the part already
        // trimmed.
        U8_PREV(bytes, start, previous, value);
        if (value < 0 || !isWhitespace(static_cast<char32_t>(value))) {
            break;
        }
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

namespace {

// Byte offset after the first count grapheme clusters, and how many were found before it.
std::pair<std::size_t, std::size_t> graphemeBoundary(std::string_view text, std::size_t count) {
    if (text.empty()) {
        return {0, 0};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 in place and its native indexes are byte offsets, so a boundary
    // can cut text directly. For "e", a combining acute accent (two bytes) and "x", a count of 1
    // gives offset 3.
    UText* utext =
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
    }
    std::size_t found = 0;
    // Stays the answer when the text has fewer clusters than asked for.
    std::size_t offset = text.size();
    if (U_SUCCESS(status)) {
        // The boundary at 0 is not counted; each ubrk_next gives the end of one more cluster.
        ubrk_first(breaks);
        std::int32_t boundary = ubrk_next(breaks);
        while (boundary != UBRK_DONE) {
            ++found;
            // A count of 0 never matches, so the loop runs to the end and found is the total.
            // graphemeCount relies on this.
            if (found == count) {
                offset = static_cast<std::size_t>(boundary);
                break;
            }
            boundary = ubrk_next(breaks);
        }
    } else {
        // No break data: every code point stands alone.
        const auto points = codePoints(text);
        // Here too a count of 0 asks for the total.
        found = std::min(points.size(), count == 0 ? points.size() : count);
        offset = count < points.size() ? utf8(std::u32string_view(points).substr(0, count)).size()
                                       : text.size();
    }
    // Reached from both branches; closing a null iterator or UText does nothing.
    ubrk_close(breaks);
    utext_close(utext);
    return {offset, found};
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    return graphemeBoundary(text, 0).second;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    // Needed because graphemeBoundary takes 0 as "no limit" and would give the whole text.
    if (count == 0) {
        return {};
    }
    return std::string(text.substr(0, graphemeBoundary(text, count).first));
}

bool hasNumericValue(char32_t codePoint) {
    // Compared with ICU's marker for "no value", so a digit zero still counts as numeric.
    return u_getNumericValue(static_cast<UChar32>(codePoint)) != U_NO_NUMERIC_VALUE;
}

std::string composedNFC(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text is already in NFC, so it skips ICU and both conversions.
    if (ascii) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const std::u16string source = utf16(text);
    // Composed text is seldom longer than its source, so a little slack usually saves the second
    // call. "e" with a combining acute accent is 2 units in, 1 unit out (é).
    std::u16string composed(source.size() + 16, u'\0');
    std::int32_t length = unorm2_normalize(
        nfc, reinterpret_cast<const UChar*>(source.data()), std::int32_t(source.size()),
        reinterpret_cast<UChar*>(composed.data()), std::int32_t(composed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs. The status has to be cleared first, since
        // ICU functions return at once when handed a failure.
        status = U_ZERO_ERROR;
        composed.resize(std::size_t(length));
        length = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(source.data()),
                                  std::int32_t(source.size()),
                                  reinterpret_cast<UChar*>(composed.data()), length, &status);
    }
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // Cuts off the unused zeros, which would otherwise become part of the text.
    composed.resize(std::size_t(length));
    std::u32string points;
    for (std::int32_t at = 0; at < length;) {
        UChar32 value = 0;
        U16_NEXT(composed.data(), at, length, value);
        points.push_back(static_cast<char32_t>(value));
    }
    return utf8(points);
}

namespace {

// The digits of the run starting at i, without leading zeros; i moves past the run.
std::u32string digitRun(const std::u32string& text, std::size_t& i) {
    std::u32string digits;
    // u_isdigit accepts the decimal digits of any script, and the values 0 to 9 are stored rather
    // than the characters, so digits of different scripts compare equal. "007" gives one entry, 7;
    // "000" gives an empty run.
    for (; i < text.size() && u_isdigit(UChar32(text[i])); ++i) {
        char32_t value = char32_t(u_charDigitValue(UChar32(text[i])));
        if (!digits.empty() || value != 0) {
            digits.push_back(value);
        }
    }
    return digits;
}

}  // namespace

std::weak_ordering compareCaseInsensitiveNumeric(std::string_view a, std::string_view b) {
    const std::u32string left = codePoints(a), right = codePoints(b);
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (u_isdigit(UChar32(left[i])) && u_isdigit(UChar32(right[j]))) {
            std::u32string x = digitRun(left, i), y = digitRun(right, j);
            // Without leading zeros the longer run is the larger number: for 2 against 10 the
            // sizes are 1 and 2, so 2 comes first. No integer is built, so a run of any length is
            // compared without overflow.
            if (x.size() != y.size()) {
                return x.size() < y.size() ? std::weak_ordering::less : std::weak_ordering::greater;
            }
            if (auto order = x.compare(y); order != 0) {
                return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            }
            // Both indexes already stand past their runs. "a01" and "a1" therefore end as
            // equivalent though the strings differ, which is why the ordering is weak.
            continue;
        }
        // Also reached by a digit against a non-digit, which are ordered by code point. Simple
        // folding maps one code point to one, so both sides advance by one.
        auto x = UChar32(u_foldCase(UChar32(left[i]), U_FOLD_CASE_DEFAULT));
        auto y = UChar32(u_foldCase(UChar32(right[j]), U_FOLD_CASE_DEFAULT));
        if (x != y) {
            return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
        }
        ++i;
        ++j;
    }
    // With everything equal so far, the text that has more left sorts later.
    if (i < left.size()) {
        return std::weak_ordering::greater;
    }
    return j < right.size() ? std::weak_ordering::less : std::weak_ordering::equivalent;
}

}  // namespace lumetra::UnicodeText
