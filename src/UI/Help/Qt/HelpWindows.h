#pragma once

#include "UI/Help/HelpDocs.h"
#include "UI/Help/StyledText.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QTextBrowser;
class QUrl;
class QWidget;

namespace lumetra {

class SerialQueue;
class UserDefaults;

// The help guide windows, one per guide: opening a guide that is open brings its window
// forward; otherwise the file is found, read and rendered off the main thread, and a
// read-only, selectable dark window (720 × 640, text inset 28 × 22) shows it. Each window keeps
// its geometry under "LumetraHelp-" + path, and a new one cascades 26 px right of and below an
// open one (where the window system lets the application place windows; Wayland places them
// itself). Links: a "lumetra-doc" link opens that guide; http, https and mailto open in the
// desktop's application; any other link opens nothing. A guide that cannot be found or is not
// UTF-8 text gets the alert that offers the guides on the web. Main thread.
class HelpWindows final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        HelpDocs::Locations locations = HelpDocs::Locations::current();
        std::string webDocsURL = std::string(HelpDocs::webDocsURL());
        // Opens a web or mail link; QDesktopServices (xdg-open) by default.
        std::function<void(const QUrl&)> openExternally;
        // Runs the not-found alert modally; true when its first button was chosen. A message
        // box by default.
        std::function<bool(const HelpDocs::NotFoundAlert&)> runNotFoundAlert;
        // Where window geometry is kept; the shared defaults when none.
        UserDefaults* defaults = nullptr;
    };

    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 640;
    static constexpr int cascadeOffset = 26;
    // Guides are short; anything larger is not one.
    static constexpr std::size_t maxGuideBytes = std::size_t(4) << 20;

    // The application's environment.
    HelpWindows();
    explicit HelpWindows(Environment environment, QObject* parent = nullptr);
    ~HelpWindows() override;

    void open(const std::string& path);
    // The open window of a guide, or null.
    QWidget* window(const std::string& path) const;
    // The text view of a guide's window, or null.
    QTextBrowser* browser(const std::string& path) const;
    // A guide read and waiting for its window, or an alert.
    bool isOpening(const std::string& path) const { return opening_.contains(path); }
    // A clicked link, from a guide's view.
    void linkClicked(const QUrl& url);

private:
    // A guide read and rendered, ready for its window.
    struct Guide {
        std::string title;
        StyledText text;
    };
    void opened(const std::string& path, std::optional<Guide> guide);
    QWidget* makeWindow(const std::string& path, const Guide& guide);
    void showNotFound();

    Environment environment_;
    std::map<std::string, QPointer<QWidget>> windows_;
    std::set<std::string> opening_;
    std::unique_ptr<SerialQueue> reading_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lumetra
