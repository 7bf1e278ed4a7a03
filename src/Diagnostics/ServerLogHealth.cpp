/*
 * Counts known trouble phrases in the last lines of a log text and reads the latest load value
 * from it. The analyze methods cut the text with tailLines and then match plain, case-sensitive
 * substrings line by line. Nothing is kept between calls, so the same text gives the same counts
 * again. The lines are views into the caller's text, which must stay alive during the call.
 */
#include "Diagnostics/ServerLogHealth.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace lumetra {

namespace {
// Blank lines are dropped before the cut, so count applies to non-empty lines: "a\n\nb\nc" with
// count 2 gives "b" and "c". A zero or negative count gives no lines.
std::vector<std::string_view> tailLines(std::string_view text, int count) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const auto line =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (count < 0)
        count = 0;
    if (lines.size() > static_cast<std::size_t>(count)) {
        lines.erase(lines.begin(), lines.end() - count);
    }
    return lines;
}
}  // namespace

ServerLogHealth::Trouble ServerLogHealth::analyzeTrouble(std::string_view text, int tailLineCount) {
    const auto has = [](std::string_view line, std::string_view phrase) {
        return line.find(phrase) != std::string_view::npos;
    };
    Trouble trouble;
    for (const auto line : tailLines(text, tailLineCount)) {
        // A line raises one counter at most, that of the first test it passes. An ICE line holding
        // ", but " is not an ICE failure but still goes on to the later tests.
        if (has(line, "] ICE failed for component ") && !has(line, ", but ")) {
            ++trouble.iceFailures;
        } else if (has(line, "Hanging up PeerConnection because of a DTLS")) {
            ++trouble.dtlsAlerts;
        } else if (has(line, "[ERR] [plugins/") || has(line, "[FATAL] [plugins/")) {
            ++trouble.pluginErrors;
        } else if (has(line, "Timeout expired for session ")) {
            ++trouble.sessionTimeouts;
        }
    }
    return trouble;
}

ServerLogHealth::HighCPULoad ServerLogHealth::analyzeHighCPULoad(std::string_view text,
                                                                 int tailLineCount) {
    HighCPULoad result;
    for (const auto line : tailLines(text, tailLineCount)) {
        if (line.find("high cpu load") == std::string_view::npos)
            continue;
        ++result.count;
        // A line without a readable load is counted too, but leaves the load of an earlier line in
        // place.
        if (auto load = parseLoad(line))
            result.lastLoad = load;
    }
    return result;
}

int ServerLogHealth::analyzeCandidateMismatch(std::string_view text, int tailLineCount) {
    int count = 0;
    for (const auto line : tailLines(text, tailLineCount)) {
        if (line.find("could not match local candidate") != std::string_view::npos)
            ++count;
    }
    return count;
}

std::optional<double> ServerLogHealth::parseLoad(std::string_view line) {
    const auto key = line.find("\"load\"");
    if (key == std::string_view::npos)
        return std::nullopt;
    auto colon = line.find(':', key + 6);
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto at = colon + 1;
    while (at < line.size() && line[at] == ' ')
        ++at;
    auto end = at;
    while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                                 line[end] == '.' || line[end] == '-')) {
        ++end;
    }
    if (end == at)
        return std::nullopt;
    double value = 0;
    const auto parsed = std::from_chars(line.data() + at, line.data() + end, value);
    // The whole run of characters must parse: "1.5" gives 1.5, while "1.2.3" stops at its second
    // dot and gives nothing.
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + end)
        return std::nullopt;
    return value;
}

}  // namespace lumetra
