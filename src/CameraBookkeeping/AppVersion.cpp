/*
 * Checks version texts and compares them by their numeric groups. isOlder relies on components,
 * which splits the core at dots; isValid stands apart and is stricter, since components also takes
 * a single group, a leading plus and longer numbers.
 */
#include "CameraBookkeeping/AppVersion.h"

#include <algorithm>
#include <charconv>
#include <regex>
#include <string>

namespace lumetra::AppVersion {

namespace {

constexpr std::size_t maxBytes = 11;
constexpr std::size_t maxComponentCharacters = 6;

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        pieces.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

}  // namespace

bool isValid(std::string_view version) {
    // The byte limit can reject what the pattern would accept: "1.2.3-beta12" is well formed but
    // 12 bytes long.
    if (version.size() > maxBytes) {
        return false;
    }
    static const std::regex pattern("^[0-9]{1,4}(\\.[0-9]{1,4}){1,3}(-[0-9A-Za-z]{1,6})?$");
    return std::regex_match(version.begin(), version.end(), pattern);
}

std::optional<std::vector<std::int64_t>> components(std::string_view version) {
    // At most one split at a hyphen, empty pieces dropped: the first piece left is the core.
    std::string_view core = version;
    const auto hyphen = version.find('-');
    if (hyphen != std::string_view::npos) {
        const auto before = version.substr(0, hyphen);
        const auto after = version.substr(hyphen + 1);
        // "1.2-beta" leaves "1.2", and "-1.2" also leaves "1.2". A lone hyphen stays as it is and
        // fails the digit check below.
        if (!before.empty()) {
            core = before;
        } else if (!after.empty()) {
            core = after;
        }
    }
    const auto pieces = split(core, '.');
    if (pieces.empty() || pieces.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    for (auto piece : pieces) {
        if (piece.empty() || piece.size() > maxComponentCharacters) {
            return std::nullopt;
        }
        auto digits = piece;
        // from_chars accepts no plus sign, so it is removed first; it still counts towards the six
        // characters. Six digits cannot overflow the value.
        if (digits.front() == '+') {
            digits.remove_prefix(1);
        }
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        numbers.push_back(value);
    }
    return numbers;
}

bool isOlder(std::string_view version, std::string_view than) {
    auto mine = components(version);
    auto reference = components(than);
    if (!mine || !reference) {
        return false;
    }
    // Groups compare as numbers, so 1.9 is older than 1.10. "1.2" is padded to 1.2.0 and is older
    // than 1.2.1, while "1.2-beta" and "1.2" count as equal.
    const auto length = std::max(mine->size(), reference->size());
    mine->resize(length, 0);
    reference->resize(length, 0);
    for (std::size_t at = 0; at < length; ++at) {
        if ((*mine)[at] != (*reference)[at]) {
            return (*mine)[at] < (*reference)[at];
        }
    }
    return false;
}

}  // namespace lumetra::AppVersion
