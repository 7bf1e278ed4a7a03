/*
 * Finds resource files by trying a list of folders in a fixed order. The start points are derived
 * from the running executable, reduced to distinct folders, and searched for the named bundle
 * folder; what is found is cached behind the main bundle for the life of the process. Only the
 * list is cached: each file lookup asks the file system again.
 */
#include "Resources/AppResources.h"

#include <string>
#include <system_error>

namespace lumetra {

std::optional<std::filesystem::path> ResourceBundle::url(std::string_view name,
                                                         std::string_view ext,
                                                         std::string_view subfolder) const {
    auto file = location;
    if (!subfolder.empty()) {
        file /= std::string(subfolder);
    }
    // An empty extension adds no dot, so a name that already carries its extension can be passed
    // whole.
    file /= std::string(name) + (ext.empty() ? "" : "." + std::string(ext));
    std::error_code error;
    // With the error code overload a folder that can't be read counts as a missing file instead of
    // throwing.
    if (std::filesystem::is_regular_file(file, error)) {
        return file;
    }
    return std::nullopt;
}

namespace AppResources {

ProgramLocations ProgramLocations::current() {
    ProgramLocations locations;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        locations.executableFolder = executable.parent_path();
        // For "/usr/bin/app" this gives "/usr/share/lumetra". When the link can't be read, the
        // working directory serves as the main bundle and the executable folder stays absent.
        locations.mainBundle = executable.parent_path().parent_path() / "share" / "lumetra";
    } else {
        locations.mainBundle = std::filesystem::current_path(error);
    }
    locations.codeBundle = locations.mainBundle;
    return locations;
}

const std::vector<ResourceBundle>& defaultBundles() {
    static const std::vector<ResourceBundle> bundles = [] {
        const auto locations = ProgramLocations::current();
        // The main bundle goes in without a check that it exists, so the list is never empty.
        // Bundle folders created after the first call are not noticed.
        std::vector<ResourceBundle> list{ResourceBundle{locations.mainBundle}};
        for (auto& bundle : resourceBundles(defaultSearchDirectories(locations))) {
            list.push_back(std::move(bundle));
        }
        return list;
    }();
    return bundles;
}

std::vector<std::filesystem::path> defaultBundleLocations() {
    std::vector<std::filesystem::path> locations;
    for (const auto& bundle : defaultBundles()) {
        locations.push_back(bundle.location);
    }
    return locations;
}

std::vector<std::filesystem::path> defaultSearchDirectories(const ProgramLocations& locations) {
    // For "/usr/bin/app" the candidates are "/usr/bin", "/usr/share/lumetra", "/usr/share" and the
    // main bundle again, which is dropped as a repeat.
    std::vector<std::optional<std::filesystem::path>> candidates{
        locations.executableFolder, locations.mainBundle, locations.codeBundle.parent_path(),
        locations.codeBundle};
    std::vector<std::filesystem::path> kept;
    std::vector<std::filesystem::path> seen;
    for (const auto& candidate : candidates) {
        if (!candidate || candidate->empty()) {
            continue;
        }
        // The comparison works on the text of the path alone, so two links to one folder count as
        // different folders.
        auto standardized = candidate->lexically_normal();
        if (standardized.has_filename() == false && standardized.has_parent_path()) {
            standardized = standardized.parent_path();  // "a/b/" and "a/b" are one folder
        }
        bool known = false;
        for (const auto& other : seen) {
            known = known || other == standardized;
        }
        if (!known) {
            seen.push_back(standardized);
            // The path is kept as it was given; the standardized form serves only to spot repeats.
            kept.push_back(*candidate);
        }
    }
    return kept;
}

std::vector<ResourceBundle> resourceBundles(const std::vector<std::filesystem::path>& searching) {
    std::vector<ResourceBundle> bundles;
    for (const auto& folder : searching) {
        const auto candidate = folder / std::string(resourceBundleName);
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) {
            bundles.push_back(ResourceBundle{candidate});
        }
    }
    return bundles;
}

std::optional<std::filesystem::path> locate(const std::vector<ResourceBundle>& bundles,
                                            std::string_view name, std::string_view ext,
                                            std::string_view subfolder) {
    // List order is precedence: a file in an earlier bundle hides one of the same name in a later
    // bundle.
    for (const auto& bundle : bundles) {
        if (auto file = bundle.url(name, ext, subfolder)) {
            return file;
        }
    }
    return std::nullopt;
}

}  // namespace AppResources

}  // namespace lumetra
