/*
 * Writes one diagnostics text into a folder under a name made from its time, then thins that
 * folder to the copies kept.
 */
#include "Diagnostics/DiagnosticsPersistence.h"

#include "Platform/Files/FileSystem.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <system_error>
#include <vector>

namespace lumetra {

std::string DiagnosticsPersistence::fileName(WallClockTime at) {
    std::string stamp = formatISO8601Milliseconds(at);
    // A time of 20:15:07 becomes 20-15-07, as some file systems refuse a colon in a name.
    std::ranges::replace(stamp, ':', '-');
    return "diagnostics-" + stamp + ".txt";
}

std::filesystem::path DiagnosticsPersistence::persist(std::string_view text,
                                                      const std::filesystem::path& directory,
                                                      WallClockTime at) {
    // With an error code the call does not throw, and the write is tried whatever it says.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const auto file = directory / fileName(at);
    (void)writeFileAtomically(file, text, {.ownerOnly = true});
    prune(directory, keptCopies);
    return file;
}

void DiagnosticsPersistence::prune(const std::filesystem::path& directory, std::size_t keep) {
    pruneByName(directory, "diagnostics-", ".txt", keep);
}

}  // namespace lumetra
