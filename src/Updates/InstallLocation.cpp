/*
 * Sorts an executable's path into one of the install locations by comparing whole path components
 * as text, so symbolic links in it are not followed. current() gathers the paths and hands them to
 * classify(), whose result words() and updateWarning() turn into text. When the running
 * executable's link cannot be read its path is empty, which lies below no folder and so ends as
 * other.
 */
#include "Updates/InstallLocation.h"

#include "Platform/Files/XDGPaths.h"

#include <algorithm>
#include <system_error>

namespace lumetra {

namespace {

namespace fs = std::filesystem;

// True when path lies inside folder (by whole components, never the folder itself).
bool isBelow(const fs::path& path, const fs::path& folder) {
    // Without this, an empty folder would have no components to mismatch and would contain every
    // path.
    if (folder.empty()) {
        return false;
    }
    const fs::path inner = path.lexically_normal();
    fs::path outer = folder.lexically_normal();
    // A trailing slash leaves an empty last component that would match nothing, so "/opt/" is
    // reduced to "/opt".
    if (!outer.has_filename()) {
        outer = outer.parent_path();
    }
    // With folder "/opt", "/opt/app" uses up the folder and leaves "app", so it is below;
    // "/optional/app" differs at the second component, and "/opt" itself leaves nothing over.
    auto [outerEnd, innerAt] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end() && innerAt != inner.end();
}

bool onAppImageMount(const fs::path& path) {
    return std::ranges::any_of(
        path, [](const fs::path& part) { return part.native().starts_with(".mount_"); });
}

}  // namespace

InstallLocation InstallLocation::classify(const fs::path& executable, const fs::path& home,
                                          const fs::path& downloads) {
    if (onAppImageMount(executable) || isBelow(executable, "/media") ||
        isBelow(executable, "/run/media")) {
        return diskImage;
    }
    if (isBelow(executable, downloads)) {
        return translocated;
    }
    if (isBelow(executable, "/usr") || isBelow(executable, "/opt")) {
        return applications;
    }
    // An empty home would turn the folder into the relative path ".local".
    if (!home.empty() && isBelow(executable, home / ".local")) {
        return userApplications;
    }
    return other;
}

fs::path InstallLocation::executablePath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

InstallLocation InstallLocation::current() {
    return classify(executablePath(), XDGPaths::home(), XDGPaths::downloadFolder());
}

std::string_view InstallLocation::words() const {
    switch (value) {
        case applications:
            return "system (/usr, /opt)";
        case userApplications:
            return "~/.local";
        case translocated:
            return "Downloads";
        case diskImage:
            return "a mounted drive or image";
        case other:
            break;
    }
    return "other";
}

std::optional<std::string> InstallLocation::updateWarning() const {
    // The updater hands over a package and never replaces the running copy, so the remedy is
    // to install that package rather than to move this one.
    if (value != translocated && value != diskImage) {
        return std::nullopt;
    }
    return "Updates can't replace LUMETRA while it runs from " + std::string(words()) +
           ". Install the package, then open LUMETRA from the applications menu.";
}

}  // namespace lumetra
