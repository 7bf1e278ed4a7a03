#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Where the running executable lives, and whether the updater's package can take its place.
class InstallLocation {
public:
    enum Case { applications, userApplications, translocated, diskImage, other };

    constexpr InstallLocation(Case value) : value(value) {}

    // First match wins: an AppImage mount (".mount_…") or a path below /media/ or /run/media/
    // is a disk image; below the download folder translocated; below /usr/ or /opt/ the system's
    // applications; below ~/.local/ the user's; else other.
    static InstallLocation classify(const std::filesystem::path& executable,
                                    const std::filesystem::path& home,
                                    const std::filesystem::path& downloads);
    // The running executable (/proc/self/exe) against the XDG home and download folders.
    static InstallLocation current();
    // The running executable's path; empty when /proc/self/exe cannot be read.
    static std::filesystem::path executablePath();

    // "system (/usr, /opt)", "~/.local", "Downloads", "a mounted drive or image", "other".
    std::string_view words() const;
    // The settings sheet's warning where an installed package cannot replace this copy.
    std::optional<std::string> updateWarning() const;

    constexpr operator Case() const { return value; }

    Case value;
};

}  // namespace lumetra
