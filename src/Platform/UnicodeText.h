#pragma once

#include <string>
#include <string_view>

namespace lumetra::UnicodeText {

// Unicode's own properties, from ICU, whatever the user's locale. Thread safe.

// The code points of UTF-8 text; each byte of an invalid sequence becomes U+FFFD.
std::u32string codePoints(std::string_view utf8);
std::string utf8(std::u32string_view codePoints);
// General category L (letters), M (marks) or N (numbers).
bool isLetterMarkOrNumber(char32_t codePoint);
// Unicode's full lower-case mapping, not tailored to a language.
std::u32string lowercased(std::u32string_view codePoints);
// Unicode's full upper-case mapping, not tailored to a language ("ß" gives "SS").
std::u32string uppercased(std::u32string_view codePoints);
std::string uppercasedUTF8(std::string_view text);

}  // namespace lumetra::UnicodeText
