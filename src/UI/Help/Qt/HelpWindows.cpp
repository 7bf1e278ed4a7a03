/*
 * Shows help guides in windows and handles the links in them. open either raises a window or
 * queues a job that finds, reads and renders the guide; the result is posted back to the main
 * thread, where opened builds the window or shows the not-found alert. windows_ and opening_
 * together keep a guide from being opened twice and belong to the main thread. Tasks posted to
 * that thread hold a weak pointer to lifetime_ and do nothing once the object is destroyed.
 */
#include "UI/Help/Qt/HelpWindows.h"

#include "UI/Help/MarkdownDocRenderer.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UTF8.h"
#include "Platform/Files/UserDefaults.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Help/Qt/StyledTextDocument.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCursor>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace lumetra {

namespace {

// A guide's window: keeps its geometry under its autosave name when it closes.
class GuideWindow final : public QWidget {
public:
    GuideWindow(std::string autosaveName, UserDefaults& defaults, std::function<void()> closed)
        : QWidget(nullptr, Qt::Window),
          autosaveName_(std::move(autosaveName)),
          defaults_(defaults),
          closed_(std::move(closed)) {
        // Qt deletes the window after it closes; HelpWindows holds it only through a QPointer, and
        // the defaults have to outlive it.
        setAttribute(Qt::WA_DeleteOnClose);
    }

    // Restores the saved geometry; false when none was saved.
    bool restoreSaved() {
        const auto saved = defaults_.data(autosaveName_);
        if (!saved || saved->empty()) {
            return false;
        }
        // Also false for bytes Qt does not accept as geometry, so the caller centres the window
        // then too.
        return restoreGeometry(QByteArray(reinterpret_cast<const char*>(saved->data()),
                                          static_cast<qsizetype>(saved->size())));
    }

protected:
    // Without a window manager there is no title bar: Ctrl+W and Escape close the guide.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Close) || event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        const QByteArray geometry = saveGeometry();
        defaults_.setData(autosaveName_, UserDefaults::Data(geometry.begin(), geometry.end()));
        QWidget::closeEvent(event);
        // The callback comes last and only for an accepted close, as it makes HelpWindows forget a
        // window that would otherwise still be on screen.
        if (event->isAccepted() && closed_) {
            closed_();
        }
    }

private:
    std::string autosaveName_;
    UserDefaults& defaults_;
    std::function<void()> closed_;
};

bool runAlert(const HelpDocs::NotFoundAlert& alert) {
    QMessageBox box(QMessageBox::Warning, "LUMETRA", QString::fromStdString(alert.message),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    QPushButton* open =
        box.addButton(QString::fromStdString(alert.openButton), QMessageBox::AcceptRole);
    box.addButton(QString::fromStdString(alert.cancelButton), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    // Blocks in its own event loop until answered. Dismissing the box with Escape counts as the
    // cancel button, so the result is false.
    box.exec();
    return box.clickedButton() == open;
}

}  // namespace

HelpWindows::HelpWindows() : HelpWindows(Environment{}) {}

HelpWindows::HelpWindows(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      reading_(std::make_unique<SerialQueue>("lumetra.help.read")) {
    if (!environment_.openExternally) {
        environment_.openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    if (!environment_.runNotFoundAlert) {
        environment_.runNotFoundAlert = &runAlert;
    }
    if (environment_.defaults == nullptr) {
        environment_.defaults = &UserDefaults::shared();
    }
}

HelpWindows::~HelpWindows() {
    // Expiring the token comes first, so results already posted to the main queue find it gone and
    // leave this object alone.
    lifetime_.reset();
    reading_.reset();
    // Walks a detached map, so that nothing run during a deletion can change the one being walked.
    // An empty QPointer gives null, and deleting null does nothing.
    for (auto& [path, window] : std::exchange(windows_, {})) {
        delete window.data();
    }
}

void HelpWindows::open(const std::string& path) {
    if (QWidget* existing = window(path)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return;
    }
    // A second request while the first is still being read would otherwise make a second window.
    if (opening_.contains(path)) {
        return;
    }
    // Finding, reading and rendering touch the disk: on the help queue, the window on the main
    // thread.
    opening_.insert(path);
    std::weak_ptr<int> alive = lifetime_;
    // The job copies the locations and reads no member; this is only passed on to the posted task,
    // which uses it after checking alive. The check holds for the whole task because the object
    // belongs to the thread that runs it.
    reading_->async([this, alive, path, locations = environment_.locations] {
        // Stays empty when the guide is missing, cannot be read or is not strict UTF-8; opened
        // turns all three into the alert. The size limit given to readFile is 4 << 20, or
        // 4,194,304 bytes.
        std::optional<Guide> guide;
        if (const auto file = HelpDocs::locate(path, locations)) {
            if (auto bytes = readFile(*file, maxGuideBytes); bytes && isStrictUTF8(*bytes)) {
                const std::string markdown(bytes->begin(), bytes->end());
                guide = Guide{HelpDocs::title(path, markdown),
                              MarkdownDocRenderer::render(
                                  markdown, path, [&locations](const std::string& target) {
                                      return HelpDocs::locate(target, locations).has_value();
                                  })};
            } else {
                Log::diagnostics.notice("[Help] guide \"{}\" could not be read as UTF-8 text",
                                        path);
            }
        } else {
            Log::diagnostics.notice("[Help] no guide \"{}\"", path);
        }
        // The lambda is mutable because a captured guide would otherwise be const and be copied
        // instead of moved.
        MainQueue::shared().post([this, alive, path, guide = std::move(guide)]() mutable {
            if (!alive.expired()) {
                opened(path, std::move(guide));
            }
        });
    });
}

void HelpWindows::opened(const std::string& path, std::optional<Guide> guide) {
    // Cleared before anything else, for failures too; a path left here would make later open calls
    // return without doing anything.
    opening_.erase(path);
    if (!guide) {
        showNotFound();
        return;
    }
    QWidget* made = makeWindow(path, *guide);
    made->show();
    made->raise();
    made->activateWindow();
}

QWidget* HelpWindows::makeWindow(const std::string& path, const Guide& guide) {
    // Closing forgets the window, so the next opening reads and renders the guide again.
    auto* window = new GuideWindow(std::string(HelpDocs::autosavePrefix) + path,
                                   *environment_.defaults, [this, path] { windows_.erase(path); });
    window->setObjectName(QString::fromStdString("help." + path));
    window->setWindowTitle(QString::fromStdString(guide.title));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    // browser() looks the view up by this name.
    browser->setObjectName("help.text");
    // Links come to linkClicked; the browser itself follows none and loads nothing.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setReadOnly(true);
    browser->setTextInteractionFlags(Qt::TextBrowserInteraction);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = browser->palette();
    palette.setColor(QPalette::Base, toQColor(Theme::bg));
    palette.setColor(QPalette::Text, toQColor(Theme::text));
    browser->setPalette(palette);
    fillDocument(*browser->document(), guide.text);
    // Filling leaves the browser's cursor at the end; a guide opens at its start.
    browser->moveCursor(QTextCursor::Start);
    // Set after fillDocument, whose clear() replaces the root frame and would take these margins
    // with it.
    QTextFrameFormat inset = browser->document()->rootFrame()->frameFormat();
    inset.setLeftMargin(28);
    inset.setRightMargin(28);
    inset.setTopMargin(22);
    inset.setBottomMargin(22);
    browser->document()->rootFrame()->setFrameFormat(inset);
    connect(browser, &QTextBrowser::anchorClicked, this, &HelpWindows::linkClicked);
    layout->addWidget(browser);

    window->resize(windowWidth, windowHeight);
    if (!window->restoreSaved()) {
        if (const QScreen* screen = QApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // Applies to a restored position as well and leaves the size alone. The first visible window
    // in path order counts: one at (100, 80) puts the new one at (126, 106).
    for (const auto& [other, open] : windows_) {
        if (open && open->isVisible()) {
            window->move(open->pos() + QPoint(cascadeOffset, cascadeOffset));
            break;
        }
    }
    windows_[path] = window;
    return window;
}

QWidget* HelpWindows::window(const std::string& path) const {
    const auto found = windows_.find(path);
    return found == windows_.end() ? nullptr : found->second.data();
}

QTextBrowser* HelpWindows::browser(const std::string& path) const {
    QWidget* open = window(path);
    return open ? open->findChild<QTextBrowser*>("help.text") : nullptr;
}

void HelpWindows::linkClicked(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (const auto guide = HelpDocs::guidePath(text)) {
        // The link was taken fully encoded, so "Show%20Night.md" has to become "Show Night.md"
        // again to match a path.
        const std::string decoded =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(*guide)).toStdString();
        std::weak_ptr<int> alive = lifetime_;
        // Posted so that the view finishes handling its click before a window is made or raised.
        // The path is captured as a copy, since the task runs after this call has returned.
        MainQueue::shared().post([this, alive, decoded] {
            if (!alive.expired()) {
                open(decoded);
            }
        });
        return;
    }
    if (HelpDocs::opensExternally(text)) {
        environment_.openExternally(url);
        return;
    }
    Log::diagnostics.notice("[Help] link with scheme \"{}\" not opened",
                            url.scheme().toStdString());
}

void HelpWindows::showNotFound() {
    if (environment_.runNotFoundAlert(HelpDocs::notFoundAlert(environment_.webDocsURL))) {
        environment_.openExternally(QUrl(QString::fromStdString(environment_.webDocsURL)));
    }
}

}  // namespace lumetra
