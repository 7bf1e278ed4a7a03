/*
 * Folds, compares, searches and formats text by the rules of one C library locale handle. The text
 * methods decode UTF-8 into wide characters of one code point each, lower-case them through
 * folded, then collate, search or encode them again. shortDateTime takes its patterns from the
 * same handle and gives them to strftime_l. The handle is set at construction and only read
 * afterwards, through the _l functions, so the process-wide locale is neither consulted nor
 * changed.
 */
#include "Platform/Text/TextLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>
#include <wchar.h>
#include <wctype.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace lumetra {

struct TextLocale::Private {
    // Owned by the TextLocale, which frees it in its destructor.
    locale_t locale = nullptr;
};

namespace {

locale_t fallbackLocale() {
    if (locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr)) {
        return utf8;
    }
    return ::newlocale(LC_ALL_MASK, "C", nullptr);
}

// glibc's wchar_t holds Unicode code points whatever the locale's character set.
std::wstring decodeUTF8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        }
        // The whole sequence must fit before its continuation bytes are read. A stray continuation
        // byte or a lead of 0xF8 and above has length 0 and fails here.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
        // decodes to 0, below 0x80, and is refused as overlong.
        static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
        if (valid && (value < kSmallest[length] || value > 0x10FFFF ||
                      (value >= 0xD800 && value <= 0xDFFF))) {
            valid = false;
        }
        // Only one byte is skipped, so a valid character right after a bad byte is still found. A
        // cut-off E2 82 gives two U+FFFD.
        if (!valid) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(value));
        i += length;
    }
    return out;
}

// The lead byte carries the length and the top bits, the others 6 bits each: U+20AC becomes E2 82
// AC. Expects a valid code point, as decodeUTF8 yields.
void appendUTF8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// Maps one code point to one, so the length in code points stays the same and "ß" does not become
// "ss".
std::wstring folded(std::string_view text, locale_t locale) {
    std::wstring wide = decodeUTF8(text);
    for (auto& c : wide) {
        c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), locale));
    }
    return wide;
}

// The locale's time format, composite directives expanded; reduced to hours and minutes unless
// seconds are kept: "%S" dropped with the separator before it.
std::string timeOfDayFormat(locale_t locale, bool keepSeconds) {
    std::string format = ::nl_langinfo_l(T_FMT, locale);
    // The search resumes after the inserted text, so a replacement that contains the directive
    // cannot loop forever.
    auto expand = [&format](std::string_view directive, std::string_view with) {
        for (auto at = format.find(directive); at != std::string::npos;
             at = format.find(directive, at + with.size())) {
            format.replace(at, directive.size(), with);
        }
    };
    // Composite directives hide their seconds, so they are opened up before "%S" is searched for.
    // "%r" goes first because its replacement is then searched for "%T" and "%X" as well.
    expand("%r", ::nl_langinfo_l(T_FMT_AMPM, locale));
    expand("%T", "%H:%M:%S");
    expand("%X", "%H:%M:%S");
    for (std::string_view seconds : {"%OS", "%S"}) {
        if (keepSeconds) {
            break;
        }
        for (auto at = format.find(seconds); at != std::string::npos; at = format.find(seconds)) {
            auto begin = at;
            // Backs up over the separator and stops at a space or just after the previous
            // directive. In "%H:%M:%S" the seconds start at 6, begin moves to 5 and stops at the M
            // of "%M", and erasing 3 characters leaves "%H:%M". In "%I:%M:%S %p" the " %p"
            // survives.
            while (begin > 0 && format[begin - 1] != ' ' && format[begin - 1] != '%' &&
                   !(begin >= 2 && format[begin - 2] == '%')) {
                --begin;
            }
            format.erase(begin, at + seconds.size() - begin);
        }
    }
    if (format.empty()) {
        format = keepSeconds ? "%H:%M:%S" : "%H:%M";
    }
    return format;
}

}  // namespace

std::string TextLocale::environmentName(const char* categoryVariable) {
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to the empty string counts as unset, so the next one is tried.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

const TextLocale& TextLocale::user() {
    // Allocated and not deleted, so it stays usable while other static objects are destroyed at
    // exit.
    static const TextLocale* instance = [] {
        locale_t locale = fallbackLocale();
        const std::pair<int, const char*> categories[] = {{LC_CTYPE_MASK, "LC_CTYPE"},
                                                          {LC_COLLATE_MASK, "LC_COLLATE"},
                                                          {LC_TIME_MASK, "LC_TIME"}};
        for (const auto& [mask, variable] : categories) {
            const std::string name = environmentName(variable);
            // Without a locale of its own the user keeps C.UTF-8, whose character classes cover
            // all of Unicode where plain C knows only ASCII.
            if (name == "C" || name == "POSIX") {
                continue;
            }
            // On success newlocale takes over the base handle, and the old one must not be used or
            // freed. On failure the base is untouched, so the category keeps its fallback. The
            // mask limits the change to one category; those not listed stay at the fallback.
            if (locale_t named = ::newlocale(mask, name.c_str(), locale)) {
                locale = named;
            }
        }
        return new TextLocale(new Private{locale});
    }();
    return *instance;
}

TextLocale::TextLocale(const std::string& name) : state_(new Private) {
    state_->locale = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (state_->locale == nullptr) {
        state_->locale = fallbackLocale();
    }
}

// Takes ownership of state.
TextLocale::TextLocale(Private* state) : state_(state) {}

TextLocale::~TextLocale() {
    // freelocale must not be given a null handle.
    if (state_->locale != nullptr) {
        ::freelocale(state_->locale);
    }
    delete state_;
}

std::string TextLocale::caseFolded(std::string_view text) const {
    std::string out;
    // A first guess: an invalid byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (wchar_t c : folded(text, state_->locale)) {
        appendUTF8(out, static_cast<char32_t>(c));
    }
    return out;
}

// Texts that differ only in case fold to the same string and compare as 0.
int TextLocale::compareCaseInsensitive(std::string_view a, std::string_view b) const {
    const std::wstring left = folded(a, state_->locale);
    const std::wstring right = folded(b, state_->locale);
    return ::wcscoll_l(left.c_str(), right.c_str(), state_->locale);
}

bool TextLocale::containsCaseInsensitive(std::string_view text, std::string_view part) const {
    if (part.empty()) {
        return false;
    }
    // Searching code points rather than bytes means a match cannot begin inside a character.
    return folded(text, state_->locale).find(folded(part, state_->locale)) != std::wstring::npos;
}

std::string TextLocale::shortDateTime(WallClockTime time, bool withSeconds) const {
    // floor keeps times before 1970 in the second they belong to; truncation would move them
    // forward.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    struct tm local {};
    // Fails when the year does not fit in struct tm; the UTC form is given instead.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return formatISO8601(time);
    }
    std::string format = ::nl_langinfo_l(D_FMT, state_->locale);
    if (format.empty()) {
        format = "%x";
    }
    format += ' ';
    format += timeOfDayFormat(state_->locale, withSeconds);
    std::array<char, 256> buffer{};
    // strftime_l returns 0 when the result does not fit in the buffer, which gives an empty
    // string.
    const std::size_t length =
        ::strftime_l(buffer.data(), buffer.size(), format.c_str(), &local, state_->locale);
    return std::string(buffer.data(), length);
}

}  // namespace lumetra
