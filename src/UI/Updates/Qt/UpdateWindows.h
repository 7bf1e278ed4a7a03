#pragma once

#include "Updates/UpdateUserDriver.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>

namespace lumetra {

// The updater's windows: the offer (Install, Skip This Version, Remind Me Later; Escape
// reminds later), the download's progress, and the outcomes, each a window-modal box that does
// not block the main loop. A verified archive is shown in the file manager; a ".deb" can go
// on to the package installer when the operator asks. Main thread.
class UpdateWindows final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit UpdateWindows(std::string currentVersion, QObject* parent = nullptr);
    ~UpdateWindows() override;

    // Opens a folder in the file manager; tests replace it.
    std::function<void(const std::filesystem::path& folder)> reveal;
    // Hands a package to the desktop's handler for it (the system's package installer, which
    // asks before it installs anything); tests replace it.
    std::function<void(const std::filesystem::path& file)> openFile;

    // The box on screen now, if any.
    QMessageBox* currentBox() const { return box_; }

    void showUpdateFound(const std::string& version,
                         std::function<void(UpdateChoice)> reply) override;
    void showDownloadProgress(std::uint64_t received, std::uint64_t total) override;
    void showUpdateReady(const std::string& version, const std::filesystem::path& file) override;
    void showUpToDate(const std::string& currentVersion) override;
    void showError(const UpdateError& error) override;

private:
    QMessageBox* open(int icon, const std::string& text, const std::string& informative);
    void closeProgress();

    std::string currentVersion_;
    QPointer<QMessageBox> box_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace lumetra
