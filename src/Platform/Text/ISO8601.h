#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

using WallClockTime = std::chrono::system_clock::time_point;

// "2025-03-01T10:15:00Z": UTC, whole seconds (fractions are dropped, not rounded).
std::string formatISO8601(WallClockTime time);
// "2025-03-01T10:15:00.123Z": UTC with milliseconds.
std::string formatISO8601Milliseconds(WallClockTime time);
// "20250301T101500Z": UTC, whole seconds, no separators (file-name stamps).
std::string formatISO8601Basic(WallClockTime time);

// Accepts the extended form with optional fractional seconds and a "Z" or ±hh:mm offset, and
// the basic form above. Returns nothing for anything else.
std::optional<WallClockTime> parseISO8601(std::string_view text);

}  // namespace lumetra
