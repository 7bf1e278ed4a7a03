/*
 * Masks personal data and secrets in UTF-8 text by a fixed chain of search-and-replace steps, each
 * feeding its output to the next. Pattern steps go through rebuild, which runs an ICU expression
 * and asks a replacer what to do with each match; known secrets and ".local" names are found by
 * plain string search instead. redact runs the chain in an order that matters: secrets first, home
 * folders before user names, and longer names before the shorter ones they may contain.
 * redactCrashReportIdentifiers is a separate pass that redact does not call. No state is kept
 * between calls.
 */
#include "Diagnostics/SupportRedactor.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

namespace {

// One match: its byte range and the byte ranges of its groups (-1 when a group took no part).
struct Match {
    // Byte offsets into the text being searched, with end one past the last byte.
    int64_t start = 0;
    int64_t end = 0;
    // Entry 0 is the expression's group 1, because the whole match is held by start and end.
    std::vector<std::pair<int64_t, int64_t>> groups;
};

// What replaces a match; nothing keeps it as it stands (and it is not counted).
using Replacer = std::function<std::optional<std::string>(std::string_view text, const Match&)>;

// Rebuilds the text match by match, matching over the UTF-8 bytes directly (ICU's native indexes
// of a UTF-8 text are byte offsets). Nothing when the expression cannot be built.
std::optional<std::pair<std::string, int>> rebuild(std::string_view text,
                                                   const std::string& expression,
                                                   const Replacer& replacer) {
    // ICU calls return at once when status already holds a failure, so several calls can share one
    // check.
    UErrorCode status = U_ZERO_ERROR;
    UText* patternText = utext_openUTF8(nullptr, expression.data(),
                                        static_cast<int64_t>(expression.size()), &status);
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(patternText, 0, parseError, status));
    utext_close(patternText);
    if (U_FAILURE(status) || !pattern) {
        return std::nullopt;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status) || !matcher) {
        return std::nullopt;
    }
    // ICU reads the bytes in place, so text must stay unchanged until the matcher is finished.
    // That is why the output grows in a separate string.
    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    matcher->reset(input);
    if (U_FAILURE(status)) {
        utext_close(input);
        return std::nullopt;
    }
    std::string result;
    int count = 0;
    // The end of the last replaced match. Bytes from here on have not reached result yet.
    int64_t copied = 0;
    Match match;
    while (matcher->find(status) && U_SUCCESS(status)) {
        match.start = matcher->start64(status);
        match.end = matcher->end64(status);
        match.groups.clear();
        for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
            match.groups.emplace_back(matcher->start64(group, status),
                                      matcher->end64(group, status));
        }
        if (U_FAILURE(status)) {
            break;
        }
        // The replacer sees the source text, not the output so far. When it declines, copied stays
        // put, so the match goes out unchanged with the next stretch. With "a1b2" and a replacer
        // that takes only "2", the append before the replacement copies "a1b" in one go.
        if (auto replacement = replacer(text, match)) {
            if (result.empty() && copied == 0) {
                result.reserve(text.size());
            }
            result.append(text.substr(copied, match.start - copied));
            result.append(*replacement);
            copied = match.end;
            ++count;
        }
    }
    utext_close(input);
    // result is still empty when nothing was replaced, so the input itself is returned with a
    // count of 0.
    if (count == 0) {
        return std::pair{std::string(text), 0};
    }
    result.append(text.substr(copied));
    return std::pair{std::move(result), count};
}

// The replacer owns its copy of the string, so it can outlive the argument. It accepts every
// match, so each one counts.
Replacer constant(std::string replacement) {
    return [replacement = std::move(replacement)](std::string_view, const Match&) {
        return std::optional<std::string>(replacement);
    };
}

// Runs one step on the text in place; its count, 0 when the expression cannot be built.
int apply(std::string& text, const std::string& expression, const Replacer& replacer) {
    auto rebuilt = rebuild(text, expression, replacer);
    if (!rebuilt) {
        // text is left as it was in this case.
        return 0;
    }
    text = std::move(rebuilt->first);
    return rebuilt->second;
}

// A name as a pattern that matches only itself.
std::string literalPattern(std::string_view name) {
    std::string pattern;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte)) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// Lets length limits count characters and not bytes: "Zoë" is 4 bytes but 3 code points.
// Ill-formed bytes come out as negative values, and U8_NEXT still moves forward over them, so the
// loop ends.
std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> points;
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 point = 0;
        U8_NEXT(text.data(), offset, length, point);
        points.push_back(point);
    }
    return points;
}

// Wider than 0 to 9: it takes decimal digits of any script, letter-like numbers such as Roman
// numeral characters, and others such as fractions.
bool isNumeric(UChar32 point) {
    const auto type = u_charType(point);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool isHexDigit(UChar32 point) {
    return (point >= '0' && point <= '9') || (point >= 'a' && point <= 'f') ||
           (point >= 'A' && point <= 'F');
}

// value must not be empty, or the search would find the same position for ever. The search resumes
// behind each hit in the old text, so a replacement is not searched again even if it contains
// value.
int replaceLiteral(std::string& text, std::string_view value, std::string_view replacement) {
    int count = 0;
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at = text.find(value); at != std::string::npos;
         at = text.find(value, at + value.size())) {
        result.append(text, copied, at - copied);
        result.append(replacement);
        copied = at + value.size();
        ++count;
    }
    if (count > 0) {
        result.append(text, copied);
        text = std::move(result);
    }
    return count;
}

// Hits do not overlap, and value must not be empty, for the same reason as in replaceLiteral.
int countOccurrences(std::string_view text, std::string_view value) {
    int count = 0;
    for (std::size_t at = text.find(value); at != std::string_view::npos;
         at = text.find(value, at + value.size())) {
        ++count;
    }
    return count;
}

// Masks each name standing alone (no letter or digit on either side); names of fewer than
// 3 characters are kept, as they would hit ordinary words.
int maskNames(std::string& text, const std::vector<std::string>& names, const std::string& mask) {
    int total = 0;
    for (const auto& name : names) {
        if (codePoints(name).size() < 3) {
            continue;
        }
        // The name is escaped, so a dot or bracket in it is plain text. The boundaries look at
        // ASCII letters and digits only: "studio" is masked in "(studio)" but not in "studios".
        total += apply(text, "(?<![A-Za-z0-9])" + literalPattern(name) + "(?![A-Za-z0-9])",
                       constant(mask));
    }
    return total;
}

bool isAsciiAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// ICU's word characters, for the boundary after a name.
bool isWordCharacter(UChar32 point) {
    return u_hasBinaryProperty(point, UCHAR_ALPHABETIC) || u_isdigit(point) ||
           (U_GET_GC_MASK(point) & (U_GC_M_MASK | U_GC_PC_MASK)) != 0 || point == 0x200c ||
           point == 0x200d;
}

// The remaining Bonjour-style names, "[A-Za-z0-9][A-Za-z0-9-]*\\.local\\b", become
// "<host>.local". Found from each ".local" backwards: the expression tries every letter of the
// text as a start, which costs a third of a second on a megabyte.
int maskLocalNames(std::string& text) {
    constexpr std::string_view suffix = ".local";
    std::string result;
    std::size_t copied = 0;
    int count = 0;
    // Moving on by one byte is enough, because a skipped hit must not hide a later one.
    for (std::size_t at = text.find(suffix); at != std::string::npos;
         at = text.find(suffix, at + 1)) {
        const std::size_t after = at + suffix.size();
        if (after < text.size()) {
            int32_t offset = static_cast<int32_t>(after);
            UChar32 next = 0;
            U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), next);
            // The suffix has to end a word, so "studio.localhost" is left alone. A negative value
            // means ill-formed bytes, which count as a boundary.
            if (next >= 0 && isWordCharacter(next)) {
                continue;
            }
        }
        std::size_t start = at;
        // The walk back stops at copied, so it cannot take bytes that an earlier replacement
        // already covered.
        while (start > copied && (isAsciiAlnum(text[start - 1]) || text[start - 1] == '-')) {
            --start;
        }
        // A name starts with a letter or digit, so leading hyphens stay in the text:
        // "--studio.local" becomes "--<host>.local".
        while (start < at && text[start] == '-') {
            ++start;
        }
        // No name stands before the suffix. This also passes over "<host>.local", where ">" stops
        // the walk at once, so names masked by maskNames are not counted twice.
        if (start == at) {
            continue;
        }
        result.append(text, copied, start - copied);
        result.append("<host>.local");
        copied = after;
        ++count;
    }
    if (count > 0) {
        result.append(text, copied);
        text = std::move(result);
    }
    return count;
}

// Longest first, so a name that holds a shorter one goes whole; equal lengths keep their order.
std::vector<std::string> longestFirst(std::vector<std::string> names) {
    // The order is by code points, so accented letters do not make a name count as longer.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return codePoints(a).size() > codePoints(b).size();
    });
    return names;
}

// The group must have taken part in the match: a start of -1 would turn into a huge offset, and
// substr would throw. The replacers here ask only for groups their expressions require.
std::string_view piece(std::string_view text, std::pair<int64_t, int64_t> range) {
    return text.substr(range.first, range.second - range.first);
}

// Characters that end a home folder's user-name part.
constexpr std::string_view pathEnd = "[^/\\s\"')\\]]";

}  // namespace

// The arguments fill the placeholders by position, so a change to the sentence has to keep both in
// the same order.
std::string RedactionCounts::headerLine() const {
    return fmt::format(
        "Redacted: tokens/secrets ({}), host name ({}), user name ({}), guest "
        "camera names ({}), home folder paths -> ~ ({}), public IP addresses "
        "({}), MAC addresses ({}). LAN addresses and camera-N ids are kept.",
        secretCount, hostCount, userCount, guestCount, homePathCount, publicIPCount, macCount);
}

// Decides by the first two octets alone. 172.20.x.x is private because 20 lies within 16 to 31,
// while 172.32.x.x is public; likewise 100.64 to 100.127 is kept and 100.128 is masked. Whatever
// the switch does not name counts as public.
bool SupportRedactor::isPublic(const std::array<int, 4>& octets) {
    const int first = octets[0];
    const int second = octets[1];
    switch (first) {
        case 0:
        case 10:
        case 127:
            return false;
        case 100:
            return second < 64 || second > 127;
        case 169:
            return second != 254;
        case 172:
            return second < 16 || second > 31;
        case 192:
            return second != 168;
        default:
            return true;
    }
}

std::pair<std::string, int> SupportRedactor::maskPublicIPv4(std::string_view text) {
    auto rebuilt = rebuild(
        text, "(?<![\\d.])(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})(?![\\d.]*\\d)",
        [](std::string_view source, const Match& match) -> std::optional<std::string> {
            std::array<int, 4> octets{};
            for (std::size_t i = 0; i < 4; ++i) {
                const auto digits = piece(source, match.groups[i]);
                int value = 0;
                const auto [end, error] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // \d also takes digits of other scripts, which do not parse here.
                if (error != std::errc{} || end != digits.data() + digits.size() || value > 255) {
                    return std::nullopt;
                }
                octets[i] = value;
            }
            if (!isPublic(octets)) {
                return std::nullopt;
            }
            return "<public-ip>";
        });
    return rebuilt ? std::move(*rebuilt) : std::pair{std::string(text), 0};
}

// The first group must have four digits and start with 2 or 3, so link-local fe80 and unique local
// fd00 addresses do not match.
std::pair<std::string, int> SupportRedactor::maskGlobalIPv6(std::string_view text) {
    auto rebuilt = rebuild(
        text, "(?<![0-9A-Fa-f:.])[23][0-9A-Fa-f]{3}(?::[0-9A-Fa-f]{0,4}){2,7}(?![0-9A-Fa-f:])",
        [](std::string_view source, const Match& match) -> std::optional<std::string> {
            const auto address = source.substr(match.start, match.end - match.start);
            // Without "::" an address needs its eight groups written out. This keeps other
            // colon-separated numbers: "2026:12:17" has 3 pieces and stays, while "2001:db8::1" is
            // masked because of the "::".
            const auto pieces = std::count(address.begin(), address.end(), ':') + 1;
            if (address.find("::") == std::string_view::npos && pieces != 8) {
                return std::nullopt;
            }
            return "<public-ip>";
        });
    return rebuilt ? std::move(*rebuilt) : std::pair{std::string(text), 0};
}

std::pair<std::string, int> SupportRedactor::maskHardwareAddresses(std::string_view text) {
    // Six pairs joined all by ":" or all by "-", not part of a longer run.
    auto rebuilt = rebuild(text,
                           "(?<![0-9A-Fa-f:-])[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}"
                           "(?:\\1[0-9A-Fa-f]{2}){4}(?![0-9A-Fa-f:-])",
                           constant("<mac>"));
    return rebuilt ? std::move(*rebuilt) : std::pair{std::string(text), 0};
}

std::pair<std::string, int> SupportRedactor::replaceGuest(std::string_view name,
                                                          std::string_view text) {
    auto rebuilt = rebuild(text,
                           "(?<![A-Za-z0-9])(?<!camera-)(?<![0-9][.:])" + literalPattern(name) +
                               "(?![A-Za-z0-9])(?![.:][0-9])",
                           constant("<guest>"));
    return rebuilt ? std::move(*rebuilt) : std::pair{std::string(text), 0};
}

SupportRedactor::Redacted SupportRedactor::redact(std::string_view input,
                                                  const RedactionContext& context,
                                                  const std::vector<std::string>& knownSecrets) {
    Redacted result{std::string(input), {}};
    std::string& text = result.text;
    RedactionCounts& counts = result.counts;

    // Secrets: the known values, then key material no list holds (tokens, keys rotated earlier).
    for (const auto& secret : knownSecrets) {
        // Shorter values are skipped, as they could match ordinary text. The limit also keeps an
        // empty string away from replaceLiteral.
        if (codePoints(secret).size() >= 8) {
            replaceLiteral(text, secret, "[REDACTED]");
        }
    }
    // Runs before the bearer step so that a token after "Bearer " gets the JWT mark. The bearer
    // expression then finds "[" there, which it does not accept, and leaves the mark alone.
    apply(text, "eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+", constant("[REDACTED-JWT]"));
    // The lazy body stops at the first END line. If that line is missing, as in a log cut short,
    // everything up to the end of the text is masked.
    apply(text,
          "-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]*?"
          "(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|\\z)",
          constant("[REDACTED-KEY]"));
    // Group 1 is put back, so the reader still sees what was there: "Bearer abcdefgh12" becomes
    // "Bearer [REDACTED]". Only the word "bearer" ignores case.
    apply(text, "((?i:bearer) |access_token=)[A-Za-z0-9\\-._~+/=]{8,}",
          [](std::string_view source, const Match& match) -> std::optional<std::string> {
              return std::string(piece(source, match.groups[0])) + "[REDACTED]";
          });
    // Counts marks in the result instead of adding up the steps, so a secret hit by two steps
    // counts once. The open prefix "[REDACTED" covers the three kinds of mark. Unchanged text
    // keeps 0, even when it holds marks from an earlier pass.
    if (text != input) {
        counts.secretCount = countOccurrences(text, "[REDACTED");
    }

    std::vector<std::string> hosts;
    for (auto name : context.hostNames) {
        // Stripped of its suffix, the name is masked both alone and in front of ".local".
        if (name.ends_with(".local")) {
            name.resize(name.size() - 6);
        }
        hosts.push_back(std::move(name));
    }
    // unique drops only neighbours, so the list is sorted first. "studio" and "studio.local" end
    // up as one entry.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    counts.hostCount = maskNames(text, hosts, "<host>");
    counts.hostCount += maskLocalNames(text);

    // The step returns a new string before text is assigned, so passing a view of text is fine
    // here and in the similar lines below.
    std::tie(text, counts.publicIPCount) = maskGlobalIPv6(text);

    const auto guests = longestFirst(context.guestNames);
    for (const auto& guest : guests) {
        const auto points = codePoints(guest);
        // Names made only of digits or only of hex digits, such as "2024" or "cafe", would hit
        // numbers and ids all over a log.
        if (points.empty() || std::all_of(points.begin(), points.end(), isNumeric) ||
            std::all_of(points.begin(), points.end(), isHexDigit)) {
            continue;
        }
        int count = 0;
        std::tie(text, count) = replaceGuest(guest, text);
        counts.guestCount += count;
    }

    // Home folders: this user's wherever it is, then any user's under /home and /Users.
    const auto& home = context.homeFolder;
    // A home of "/" is passed over, since it would turn every slash that ends a path into "~". The
    // lookahead wants the folder name to end there: "/home/ann/x" becomes "~/x", but "/home/anna"
    // is not taken for ann's. This comes before user names because "/srv/ann" turned into
    // "/srv/<user>" would no longer be found.
    if (home.size() > 1 && home.starts_with('/')) {
        counts.homePathCount +=
            apply(text, literalPattern(home) + "(?!" + std::string(pathEnd) + ")", constant("~"));
    }
    counts.homePathCount += apply(text, "/home/" + std::string(pathEnd) + "+", constant("~"));
    // /Users/Shared belongs to no single user, so it stays readable.
    counts.homePathCount +=
        apply(text, "/Users/(?!Shared\\b)" + std::string(pathEnd) + "+", constant("~"));
    // The real name before a login name it may contain.
    counts.userCount = maskNames(text, longestFirst(context.userNames), "<user>");

    int count = 0;
    std::tie(text, count) = maskPublicIPv4(text);
    // Added to the IPv6 count set earlier; the header line shows one number for both.
    counts.publicIPCount += count;
    std::tie(text, counts.macCount) = maskHardwareAddresses(text);
    return result;
}

std::string SupportRedactor::redactCrashReportIdentifiers(std::string_view input) {
    std::string keys;
    for (const auto key : crashReportIdentifierKeys) {
        // Joins the keys with "|". The expression puts quotes around the alternatives, so
        // "incident" cannot match the first part of "incident_id".
        keys += (keys.empty() ? "" : "|") + literalPattern(key);
    }
    std::string text(input);
    // The value may be a string, with escaped quotes inside, or a whole number. Both become a
    // quoted string, so the JSON still parses: "userID": 501 becomes "userID": "<redacted>".
    apply(text, "(\"(?:" + keys + ")\"\\s*:\\s*)(?:\"(?:[^\"\\\\]|\\\\.)*\"|-?\\d+)",
          [](std::string_view source, const Match& match) -> std::optional<std::string> {
              return std::string(piece(source, match.groups[0])) + "\"<redacted>\"";
          });
    // Only blanks and tabs may stand before the value, so an empty one does not make the match run
    // on into the next line.
    apply(text, "(\\b(?:Machine ID|Boot ID):[ \\t]*)\\S+",
          [](std::string_view source, const Match& match) -> std::optional<std::string> {
              return std::string(piece(source, match.groups[0])) + "<redacted>";
          });
    return text;
}

}  // namespace lumetra
