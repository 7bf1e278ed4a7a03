#pragma once

#include "Updates/UpdateError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace lumetra {

// What the operator decided about an offered update.
enum class UpdateChoice { install, skip, dismiss };

// The updater's windows: the offer, the download's progress, and the outcomes. The Qt dialogs
// implement it; tests answer with a script. Main thread.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // Offers the version: Install, Skip This Version, Remind Me Later. reply runs once.
    virtual void showUpdateFound(const std::string& version,
                                 std::function<void(UpdateChoice)> reply) = 0;
    virtual void showDownloadProgress(std::uint64_t received, std::uint64_t total) = 0;
    // The verified archive sits in the download folder; nothing has been run.
    virtual void showUpdateReady(const std::string& version, const std::filesystem::path& file) = 0;
    // A user-started check found nothing newer.
    virtual void showUpToDate(const std::string& currentVersion) = 0;
    // A user-started check or a download failed.
    virtual void showError(const UpdateError& error) = 0;
};

}  // namespace lumetra
