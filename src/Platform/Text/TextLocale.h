#pragma once

#include "Platform/Text/ISO8601.h"

#include <string>
#include <string_view>

namespace lumetra {

// The text rules of one C library locale: collation of case-folded text and the short date
// and time. Texts are UTF-8 (invalid bytes count as U+FFFD). Thread safe.
class TextLocale {
public:
    // The user's locale, made once on first use from the environment (LC_ALL, then
    // LC_COLLATE, LC_CTYPE and LC_TIME, then LANG). C.UTF-8 stands in for a category set to
    // nothing, to C or POSIX, or to a locale that is not installed.
    static const TextLocale& user();
    // The locale name the environment gives a category ("LC_COLLATE"), as setlocale(category,
    // "") would pick it: LC_ALL, the category's variable, then LANG; "C" when none is set.
    static std::string environmentName(const char* categoryVariable);

    // A named locale ("C.UTF-8"); C.UTF-8, then C, when it is not installed.
    explicit TextLocale(const std::string& name);
    ~TextLocale();
    TextLocale(const TextLocale&) = delete;
    TextLocale& operator=(const TextLocale&) = delete;

    // Each code point lower-cased by the locale's character classes.
    std::string caseFolded(std::string_view text) const;
    // The locale's collation of the case-folded texts: negative, 0 or positive.
    int compareCaseInsensitive(std::string_view a, std::string_view b) const;
    // An empty part is never contained.
    bool containsCaseInsensitive(std::string_view text, std::string_view part) const;

    // The locale's short date, a space, then its time of day in hours and minutes only, in
    // the local time zone ("03/01/25 10:15" in C.UTF-8); with its seconds when asked
    // ("03/01/25 10:15:07").
    std::string shortDateTime(WallClockTime time, bool withSeconds = false) const;

private:
    struct Private;
    explicit TextLocale(Private* state);

    Private* state_;
};

}  // namespace lumetra
