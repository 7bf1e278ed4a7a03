#pragma once

#include "Platform/Text/ISO8601.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace lumetra {

// The dated copies of the diagnostics report in the diagnostics folder, newest 20 kept.
// The file work is synchronous: the diagnostics actions call it on their own queue.
struct DiagnosticsPersistence {
    static constexpr std::size_t keptCopies = 20;

    // Writes "diagnostics-<time>.txt" (owner-only) and prunes. Returns the file's path also
    // when writing failed: the caller goes on either way.
    static std::filesystem::path persist(std::string_view text,
                                         const std::filesystem::path& directory, WallClockTime at);
    static void prune(const std::filesystem::path& directory, std::size_t keep);

    // "diagnostics-2026-03-01T20-15-07.412Z.txt".
    static std::string fileName(WallClockTime at);

};

}  // namespace lumetra
