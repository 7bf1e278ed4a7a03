/*
 * Reads a raw request head without copying it: the head is split at CRLF, the request line is cut
 * at spaces, and header lines are matched by lower-cased name. Both entry points split the head
 * anew and keep no state, so neither depends on the other having run. isRejoinRenewal looks at
 * header lines alone and does not check the request line.
 */
#include "Pairing/PairingRequestParser.h"

#include <algorithm>
#include <cctype>

namespace lumetra::PairingRequestParser {

namespace {
// The views point into head and live no longer than its storage. "A\r\n\r\n" gives "A", "" and "";
// headerLine later rejects the empty ones for want of a colon.
std::vector<std::string_view> lines(std::string_view head) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            out.push_back(head.substr(start));
            break;
        }
        out.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    // Splitting "" gives no line.
    if (out.size() == 1 && out.front().empty())
        out.clear();
    return out;
}

std::string_view trimmed(std::string_view text) {
    // The cast is needed because std::isspace is undefined for negative char values.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct HeaderLine {
    std::string name;
    std::string_view value;
};

std::optional<HeaderLine> headerLine(std::string_view line) {
    // Only the first colon splits, so a value may hold colons itself.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return HeaderLine{lowered(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1))};
}

// The request target's path, as URL components of a placeholder base would read it.
std::optional<std::string_view> pathOf(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return std::nullopt;
    }
    // Without "?" or "#" the search gives npos and substr keeps the whole target; "/renew?x=1"
    // gives "/renew".
    return target.substr(0, target.find_first_of("?#"));
}
}  // namespace

std::optional<std::string> renewalBearer(std::string_view head) {
    const auto all = lines(head);
    if (all.empty())
        return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view first = all.front();
    while (!first.empty()) {
        const auto space = first.find(' ');
        const auto piece = first.substr(0, space);
        // Runs of spaces give empty pieces, which are dropped.
        if (!piece.empty())
            pieces.push_back(piece);
        if (space == std::string_view::npos)
            break;
        first.remove_prefix(space + 1);
    }
    if (pieces.size() < 2 || pieces[0] != "POST")
        return std::nullopt;
    const auto path = pathOf(pieces[1]);
    if (!path || *path != "/renew")
        return std::nullopt;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto header = headerLine(all[i]);
        if (!header || header->name != "authorization")
            continue;
        // substr clamps, so a short value is harmless here, and a match proves that at least 7
        // characters exist for the substr(7) below. Other schemes are passed over, so a later
        // authorization line can still supply the token.
        if (lowered(header->value.substr(0, 7)) != "bearer ")
            continue;
        return std::string(trimmed(header->value.substr(7)));
    }
    return std::string();
}

bool isRejoinRenewal(std::string_view head) {
    const auto all = lines(head);
    if (all.size() < 2)
        return false;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto header = headerLine(all[i]);
        if (!header || header->name != "x-lumetra-rejoin")
            continue;
        return header->value == "1";
    }
    return false;
}

}  // namespace lumetra::PairingRequestParser
