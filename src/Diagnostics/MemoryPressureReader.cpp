/*
 * Takes the avg10 figures from the "some" and "full" lines of the pressure file and turns a series
 * of samples into single events. Reading and parsing keep no state; isNewEvent does, so it must
 * see the samples in order.
 */
#include "Diagnostics/MemoryPressureReader.h"

#include "Platform/Files/FileSystem.h"

#include <cstdio>
#include <string>

namespace lumetra {

MemoryPressureReader::MemoryPressureReader(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<MemoryPressureReader::Sample> MemoryPressureReader::parse(std::string_view text) {
    auto field = [&](std::string_view line) -> std::optional<double> {
        std::size_t at = text.find(line);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t avg = text.find("avg10=", at);
        std::size_t end = text.find('\n', at);
        // An avg10 found past the end of this line belongs to a later one and must not be taken
        // for it.
        if (avg == std::string_view::npos || (end != std::string_view::npos && avg > end)) {
            return std::nullopt;
        }
        std::string value(text.substr(avg + 6, 16));
        double v = 0;
        if (std::sscanf(value.c_str(), "%lf", &v) != 1 || v < 0) {
            return std::nullopt;
        }
        return v;
    };
    auto some = field("some ");
    if (!some) {
        return std::nullopt;
    }
    // Only the "some" line is required; without a usable "full" line that share reads 0.
    return Sample{*some, field("full ").value_or(0)};
}

std::optional<MemoryPressureReader::Sample> MemoryPressureReader::read() const {
    auto text = readTextFile(path_);
    if (!text) {
        return std::nullopt;
    }
    return parse(*text);
}

bool MemoryPressureReader::isNewEvent(const Sample& sample) {
    if (!underPressure_ && sample.someAvg10 >= warningSomeAvg10) {
        underPressure_ = true;
        return true;
    }
    // Re-arms only below 5, so shares of 12, 8, 11, 4 and 10 give events at 12 and at the final
    // 10.
    if (underPressure_ && sample.someAvg10 < warningSomeAvg10 / 2) {
        underPressure_ = false;
    }
    return false;
}

}  // namespace lumetra
