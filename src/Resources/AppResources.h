#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

// One folder of the application's resource files (the design's bundle).
struct ResourceBundle {
    std::filesystem::path location;

    // "<subfolder>/<name>.<ext>" in the folder when that file exists.
    std::optional<std::filesystem::path> url(std::string_view name, std::string_view ext,
                                             std::string_view subfolder = {}) const;
    bool operator==(const ResourceBundle&) const = default;
};

// The folders searched, in order, for the application's resource files (branding images, the
// demo video, the web camera page). The main bundle is the install prefix's share folder,
// "<prefix>/share/lumetra" for an executable in "<prefix>/bin"; a resource folder named
// "Lumetra_Lumetra.bundle" beside the executable (the build tree's) comes after it. A user looks
// a file up in each folder in list order and takes the first hit. Any thread.
namespace AppResources {

inline constexpr std::string_view resourceBundleName = "Lumetra_Lumetra.bundle";

// Where the running program lies, as the search list starts from it.
struct ProgramLocations {
    // The folder that holds the executable; absent when it cannot be read.
    std::optional<std::filesystem::path> executableFolder;
    // The main bundle.
    std::filesystem::path mainBundle;
    // The bundle that holds the code: the main bundle, as the code is linked into the
    // executable.
    std::filesystem::path codeBundle;

    static ProgramLocations current();
};

// The main bundle, then every bundle resourceBundles finds over defaultSearchDirectories; made
// once, on first use.
const std::vector<ResourceBundle>& defaultBundles();
// The folders of defaultBundles, in their order.
std::vector<std::filesystem::path> defaultBundleLocations();
// The main bundle's executable folder, the main bundle, the folder that holds the code's
// bundle, the code's bundle: absent ones skipped, a path equal (once standardized) to one kept
// before skipped.
std::vector<std::filesystem::path> defaultSearchDirectories(
    const ProgramLocations& locations = ProgramLocations::current());
// "Lumetra_Lumetra.bundle" in each folder where it exists and is a folder.
std::vector<ResourceBundle> resourceBundles(const std::vector<std::filesystem::path>& searching);
// The file in the first bundle of the list that has it.
std::optional<std::filesystem::path> locate(const std::vector<ResourceBundle>& bundles,
                                            std::string_view name, std::string_view ext,
                                            std::string_view subfolder = {});

}  // namespace AppResources

}  // namespace lumetra
