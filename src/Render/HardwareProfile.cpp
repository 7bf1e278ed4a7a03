/*
 * Reads memory size and processor name out of two text files and sorts the machine into one of
 * three tiers. current() parses both texts first and then passes the results to tierFor(), which
 * looks at nothing else. A file that cannot be read or parsed leaves 0 or an empty name, which
 * ends in the standard tier instead of an error.
 */
#include "Render/HardwareProfile.h"

#include "Platform/Files/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumetra {

namespace {

// Splits at spaces only, dropping empty pieces; tabs stay inside words. The views point into text,
// which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > at) {
            out.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

HardwareProfile::Tier HardwareProfile::tierFor(std::int64_t memoryGB, std::string_view chip) {
    // Memory is tested before the chip, so 8 GB is base whatever the name says. An unreported 0 is
    // not small memory and goes on to the name rules.
    if (memoryGB >= 1 && memoryGB <= 8) {
        return Tier::base;
    }
    auto list = words(chip);
    auto has = [&](std::string_view w) {
        // Compares whole words, so "Processor" does not count as "Pro".
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    bool pro = has("Pro"), max = has("Max"), ultra = has("Ultra");
    // The empty check must come before front() and back(), which need at least one word.
    if (!pro && !max && !ultra && !list.empty() && list.front() == "Apple" &&
        (list.back() == "M1" || list.back() == "M2")) {
        return Tier::base;
    }
    if (max || ultra) {
        return Tier::pro;
    }
    // "Apple M2 Pro" is pro with 32 GB and standard with 16 GB.
    if (pro && memoryGB >= 32) {
        return Tier::pro;
    }
    return Tier::standard;
}

std::string_view HardwareProfile::tierName(Tier tier) {
    switch (tier) {
        case Tier::base:
            return "base";
        case Tier::standard:
            return "standard";
        case Tier::pro:
            return "pro";
    }
    return "standard";
}

std::string HardwareProfile::summary() const {
    return fmt::format("{} ({} GB, {})", tierName(tier), memoryGB, chip);
}

std::int64_t HardwareProfile::memoryGBFromMeminfo(std::string_view text) {
    std::size_t at = text.find("MemTotal:");
    if (at == std::string_view::npos) {
        return 0;
    }
    // Skips the 9 characters of "MemTotal:". Without a newline the count is huge, and substr stops
    // at the end of the text.
    std::string line(text.substr(at + 9, text.find('\n', at) - at - 9));
    long long kilobytes = 0;
    // %lld skips the padding before the number and stops at the unit after it.
    if (std::sscanf(line.c_str(), "%lld", &kilobytes) != 1 || kilobytes <= 0) {
        return 0;
    }
    // The kernel keeps some memory for itself: 16 GB installed shows as about 15.5 GiB.
    return std::llround(double(kilobytes) / (1024.0 * 1024.0));
}

std::string HardwareProfile::chipFromCpuinfo(std::string_view text) {
    std::size_t at = text.find("model name");
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t colon = text.find(':', at);
    std::size_t end = text.find('\n', at);
    // A colon beyond the line's end belongs to a later line, so this one has no value.
    if (colon == std::string_view::npos || (end != std::string_view::npos && colon > end)) {
        return {};
    }
    std::string_view value = text.substr(
        colon + 1, end == std::string_view::npos ? std::string_view::npos : end - colon - 1);
    // Words separated by single spaces.
    std::string out;
    for (std::string_view w : words(value)) {
        std::string_view trimmed = w;
        // words() leaves tabs and carriage returns on a word; one made only of them becomes empty
        // and is dropped below.
        while (!trimmed.empty() && (trimmed.back() == '\t' || trimmed.back() == '\r')) {
            trimmed.remove_suffix(1);
        }
        if (trimmed.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += trimmed;
    }
    return out;
}

HardwareProfile HardwareProfile::current(const std::filesystem::path& meminfo,
                                         const std::filesystem::path& cpuinfo) {
    HardwareProfile profile;
    profile.memoryGB = memoryGBFromMeminfo(readTextFile(meminfo).value_or(""));
    profile.chip = chipFromCpuinfo(readTextFile(cpuinfo).value_or(""));
    profile.tier = tierFor(profile.memoryGB, profile.chip);
    return profile;
}

}  // namespace lumetra
