#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumetra::UnicodeText {

// Unicode's own properties, from ICU, whatever the user's locale. Thread safe.

// The code points of UTF-8 text; each byte of an invalid sequence becomes U+FFFD.
std::u32string codePoints(std::string_view utf8);
std::string utf8(std::u32string_view codePoints);
// The text in UTF-16 code units (ICU's strings); invalid bytes become U+FFFD.
std::u16string utf16(std::string_view utf8);
// General category L (letters), M (marks) or N (numbers).
bool isLetterMarkOrNumber(char32_t codePoint);
// Unicode's full lower-case mapping, not tailored to a language.
std::u32string lowercased(std::u32string_view codePoints);
// Unicode's full upper-case mapping, not tailored to a language ("ß" gives "SS").
std::u32string uppercased(std::u32string_view codePoints);
std::string uppercasedUTF8(std::string_view text);
std::string lowercasedUTF8(std::string_view text);

// Unicode's White_Space property, which includes the line breaks.
bool isWhitespace(char32_t codePoint);
// The text without White_Space code points at either end.
std::string trimmedWhitespace(std::string_view utf8);
// The number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view utf8);
// The first count extended grapheme clusters; the whole text when it has no more.
std::string graphemePrefix(std::string_view utf8, std::size_t count);
// The canonically composed form (NFC) of the text; invalid bytes become U+FFFD.
std::string composedNFC(std::string_view utf8);

// Orders a before b ignoring case (simple case folding) and comparing each run of decimal digits
// by its value, whatever the locale: "camera-2" before "camera-10", "Camera-3" equal to
// "camera-3".
std::weak_ordering compareCaseInsensitiveNumeric(std::string_view a, std::string_view b);

// A code point with a Unicode numeric value (digits of every script, fractions, numerals).
bool hasNumericValue(char32_t codePoint);

}  // namespace lumetra::UnicodeText
