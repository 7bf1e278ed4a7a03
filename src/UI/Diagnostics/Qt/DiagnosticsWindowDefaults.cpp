/*
 * Connects the toolkit-free diagnostics and support actions to Qt's clipboard, alerts and desktop
 * services. The install function fills callbacks on the given actions object and sets the
 * process-wide defaults of SupportContact. These callbacks run long after the install and refer to
 * both the actions and the main queue, so the two must outlive them. Revealing a bundle leaves the
 * main thread for the file manager call and comes back to it for the alert.
 */
#include "UI/Diagnostics/Qt/DiagnosticsWindowDefaults.h"

#include "Diagnostics/DiagnosticsActions.h"
#include "Platform/Desktop/FileManagerReveal.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "UI/Diagnostics/SupportContact.h"
#include "UI/Kit/Qt/TransientHUD.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace lumetra {

namespace {

// The file manager's bus call runs here, off the main thread.
SerialQueue& revealQueue() {
    // Built on first use and kept for the rest of the program, so queued work never finds it gone.
    static SerialQueue queue("diagnostics.reveal");
    return queue;
}

void putOnClipboard(const std::string& text) {
    // Null when no QGuiApplication exists; the text is then dropped.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
    }
}

// Window-modal over the parent; the main thread keeps running while it shows.
void showAlert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
               const QString& informative, const char* objectName) {
    auto* alert = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
    alert->setObjectName(objectName);
    alert->setInformativeText(informative);
    alert->addButton("OK", QMessageBox::AcceptRole);
    // The alert frees itself once closed, since nobody keeps the pointer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (parent != nullptr) {
        alert->setWindowModality(Qt::WindowModal);
    }
    alert->open();
}

// Where the bundle is, when no file manager showed it: the path selectable, and buttons to copy it
// or to try the folder itself.
void showBundleSaved(QWidget* parent, const std::filesystem::path& zip) {
    const QString path = QString::fromStdString(zip.string());
    auto* alert = new QMessageBox(QMessageBox::Information, "Support bundle saved",
                                  "The support bundle is saved. Attach it when you write to "
                                  "support.",
                                  QMessageBox::NoButton, parent);
    alert->setObjectName("supportBundleSavedAlert");
    // Has to come before the label loop below: setting this text is what creates the informative
    // label.
    alert->setInformativeText(path);
    alert->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The informative line is its own label: selectable too.
    for (auto* label : alert->findChildren<QLabel*>()) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    QPushButton* copy = alert->addButton("Copy Path", QMessageBox::ActionRole);
    copy->setObjectName("copyBundlePath");
    QPushButton* open = alert->addButton("Open Folder", QMessageBox::ActionRole);
    open->setObjectName("openBundleFolder");
    alert->addButton("OK", QMessageBox::AcceptRole);
    // The path is captured by value because the alert outlives this call. A click on either action
    // button also closes the alert, as with every message box button.
    QObject::connect(copy, &QPushButton::clicked, alert,
                     [path] { putOnClipboard(path.toStdString()); });
    // The folder is the zip's parent: for "/tmp/a/b.zip" it opens "/tmp/a".
    QObject::connect(open, &QPushButton::clicked, alert, [folder = zip.parent_path()] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (parent != nullptr) {
        alert->setWindowModality(Qt::WindowModal);
    }
    alert->open();
}

}  // namespace

void installDiagnosticsWindowDefaults(DiagnosticsActions& actions, MainQueue& queue,
                                      std::function<QWidget*()> parent) {
    actions.copyWriter = [&actions](const std::string& text) {
        putOnClipboard(text);
        actions.persistCopy(text);
    };
    actions.copyAnnouncer = [] { TransientHUD::show("Diagnostics copied", 1.5); };
    // The parent function is asked when the alert is due, not at install, so it can answer a
    // window created later. An empty function gives an alert without a parent.
    actions.failureAnnouncer = [parent](const std::string& reason) {
        showAlert(parent ? parent() : nullptr, QMessageBox::Warning, "Export Support Bundle failed",
                  "Export Support Bundle failed", QString::fromStdString(reason),
                  "exportFailedAlert");
    };
    // Selected in the file manager; where none answers, an alert says where it is.
    actions.reveal = [&queue, parent](const std::filesystem::path& zip) {
        const QUrl file = QUrl::fromLocalFile(QString::fromStdString(zip.string()));
        const std::string uri = file.toString(QUrl::FullyEncoded).toStdString();
        // Everything but the queue is copied, because the work runs after this callback has
        // returned.
        revealQueue().async([uri, zip, parent, &queue] {
            if (!FileManagerReveal::showItems({uri})) {
                // Widgets belong to the main thread, so the alert is posted back there, where the
                // parent is looked up as well.
                queue.post([zip, parent] { showBundleSaved(parent ? parent() : nullptr, zip); });
            }
        });
    };
    SupportContact::Actions contact;
    // A platform without URL services (offscreen, some compositors) hands the link to
    // xdg-open itself, detached like Qt's own launch.
    contact.opener = [](const std::string& url) {
        // xdg-open is tried only when Qt reports failure. Its result tells whether the process
        // started, not whether a mail window opened.
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)) ||
               QProcess::startDetached("xdg-open", {QString::fromStdString(url)});
    };
    contact.pasteboard = putOnClipboard;
    // With no bundle yet, the mail body asks the user to export one instead of naming a path.
    contact.latestBundle = [&actions]() -> std::optional<std::string> {
        if (const auto& zip = actions.latestBundle()) {
            return zip->string();
        }
        return std::nullopt;
    };
    contact.alert = [parent](const std::string& text) {
        showAlert(parent ? parent() : nullptr, QMessageBox::Information, "Contact support",
                  "Contact support", QString::fromStdString(text), "noMailAlert");
    };
    // handlerExists is left empty here; defaultActions() fills it with the xdg-mime query.
    SupportContact::setDefaultActions(std::move(contact));
}

}  // namespace lumetra
