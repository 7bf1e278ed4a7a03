/*
 * Shows the stages of an update without blocking the event loop and hands the operator's choice
 * back through a callback. The message boxes share one slot, so opening one destroys its
 * predecessor; the progress dialog has a slot of its own and lasts until the ready or error window
 * closes it. Both slots are QPointers, which turn null when Qt deletes the widget itself, so no
 * stale pointer is deleted.
 */
#include "UI/Updates/Qt/UpdateWindows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <memory>

namespace lumetra {

UpdateWindows::UpdateWindows(std::string currentVersion, QObject* parent)
    : QObject(parent), currentVersion_(std::move(currentVersion)) {
    reveal = [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    openFile = [](const std::filesystem::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
}

UpdateWindows::~UpdateWindows() {
    // The boxes are parented to whatever window was active, not to this object, so without these
    // deletes they could outlive it.
    delete box_.data();
    delete progress_.data();
}

// Returns the new box unshown: the caller adds its buttons first and then calls open() on it.
QMessageBox* UpdateWindows::open(int icon, const std::string& text,
                                 const std::string& informative) {
    delete box_.data();
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), "Software Update",
                                QString::fromStdString(text), QMessageBox::NoButton,
                                QApplication::activeWindow());
    box->setObjectName("updateWindow");
    box->setInformativeText(QString::fromStdString(informative));
    // Qt deletes the box after it closes, and box_ then becomes null, so currentBox() stops
    // reporting it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    return box;
}

void UpdateWindows::showUpdateFound(const std::string& version,
                                    std::function<void(UpdateChoice)> reply) {
    QMessageBox* box =
        open(QMessageBox::Information, "LUMETRA " + version + " is available",
             "You have " + currentVersion_ +
                 ". Install downloads the signed archive, checks it and puts it in your "
                 "download folder; the running application is left as it is.");
    QPushButton* install = box->addButton("Install", QMessageBox::AcceptRole);
    QPushButton* skip = box->addButton("Skip This Version", QMessageBox::DestructiveRole);
    QPushButton* later = box->addButton("Remind Me Later", QMessageBox::RejectRole);
    box->setDefaultButton(install);
    box->setEscapeButton(later);
    // Closing the box any other way counts as "later"; the reply runs once.
    auto once = std::make_shared<std::function<void(UpdateChoice)>>(std::move(reply));
    // The callback sits behind a shared pointer so that the lambda can empty it. Any result other
    // than the install or skip button becomes dismiss.
    connect(box, &QMessageBox::finished, this, [box, install, skip, once] {
        if (!*once) {
            return;
        }
        const auto choice = box->clickedButton() == install ? UpdateChoice::install
                            : box->clickedButton() == skip  ? UpdateChoice::skip
                                                            : UpdateChoice::dismiss;
        // The callback is taken out and nulled before it is called, because a moved-from
        // std::function has an unspecified state. A second finished signal, even one raised inside
        // the reply, then finds nothing to run.
        auto answer = std::move(*once);
        *once = nullptr;
        answer(choice);
    });
    box->open();
}

void UpdateWindows::showDownloadProgress(std::uint64_t received, std::uint64_t total) {
    if (!progress_) {
        // The null QString leaves the dialog without a cancel button, and the range counts
        // thousandths.
        progress_ = new QProgressDialog("Downloading the update…", QString(), 0, 1000,
                                        QApplication::activeWindow());
        progress_->setObjectName("updateProgress");
        progress_->setWindowTitle("Software Update");
        progress_->setMinimumDuration(0);
    }
    // 3,000,000 of 12,000,000 bytes gives 250. An unknown total of 0 shows 0 and avoids dividing
    // by zero. At 1000 the dialog hides itself by Qt's default but exists until closeProgress().
    progress_->setValue(total == 0 ? 0 : static_cast<int>(received * 1000 / total));
}

void UpdateWindows::closeProgress() {
    // The QPointer is null after the delete, so a repeated call does nothing and the next progress
    // report builds a new dialog.
    delete progress_.data();
}

void UpdateWindows::showUpdateReady(const std::string& version, const std::filesystem::path& file) {
    closeProgress();
    QMessageBox* box =
        open(QMessageBox::Information, "LUMETRA " + version + " is ready",
             "The verified archive is in " + file.parent_path().string() + " as " +
                 file.filename().string() + ". Install it from there when the show is over.");
    box->addButton(QMessageBox::Ok);
    // The extension includes its dot and is compared by case, so a name ending in ".DEB" gets no
    // installer button.
    if (file.extension() == ".deb") {
        QPushButton* installer =
            box->addButton("Open in Package Installer", QMessageBox::ActionRole);
        // The path is captured by value because the click comes after this method has returned.
        connect(installer, &QPushButton::clicked, this, [this, file] {
            if (openFile) {
                openFile(file);
            }
        });
    }
    box->open();
    // open() returned at once, so the folder appears while the box is still up. A null reveal
    // skips this.
    if (reveal) {
        reveal(file.parent_path());
    }
}

void UpdateWindows::showUpToDate(const std::string& currentVersion) {
    QMessageBox* box = open(QMessageBox::Information, "You’re up to date",
                            "LUMETRA " + currentVersion + " is the newest version available.");
    box->addButton(QMessageBox::Ok);
    box->open();
}

void UpdateWindows::showError(const UpdateError& error) {
    closeProgress();
    QMessageBox* box = open(QMessageBox::Warning, "The update could not be completed",
                            error.message + " (" + std::string(UpdateError::domain) + " " +
                                std::to_string(error.number()) + ")");
    box->addButton(QMessageBox::Ok);
    box->open();
}

}  // namespace lumetra
