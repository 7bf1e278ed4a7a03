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
    std::ranges::replace(stamp, ':', '-');
    return "diagnostics-" + stamp + ".txt";
}

std::filesystem::path DiagnosticsPersistence::persist(std::string_view text,
                                                      const std::filesystem::path& directory,
                                                      WallClockTime at) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const auto file = directory / fileName(at);
    (void)writeFileAtomically(file, text, {.ownerOnly = true});
    prune(directory, keptCopies);
    return file;
}

void DiagnosticsPersistence::prune(const std::filesystem::path& directory, std::size_t keep) {
    pruneDatedFiles(directory, "diagnostics-", ".txt", keep);
}

void DiagnosticsPersistence::pruneDatedFiles(const std::filesystem::path& directory,
                                             std::string_view prefix, std::string_view extension,
                                             std::size_t keep) {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.path().extension() == extension) {
            names.push_back(name);
        }
    }
    if (error || names.size() <= keep) {
        return;
    }
    std::stable_sort(names.begin(), names.end());
    for (std::size_t i = 0; i + keep < names.size(); ++i) {
        std::filesystem::remove(directory / names[i], error);
    }
}

}  // namespace lumetra
