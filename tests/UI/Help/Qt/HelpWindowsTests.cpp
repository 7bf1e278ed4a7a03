/*
 * Drives HelpWindows through real Qt windows: each test builds a HelpFixture, which writes
 * Markdown guides to a temporary folder and hands HelpWindows an environment whose callbacks
 * record into vectors. Opening a guide is asynchronous, so tests usually go through openAndWait,
 * which runs the event loop until the path is no longer opening, and then inspect the window and
 * its text browser. The last test points the same fixture at an installed copy instead, and runs
 * only on request.
 */
#include "UI/Help/Qt/HelpWindows.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "UI/Help/HelpMenuItems.h"
#include "UI/App/Qt/QtMainQueue.h"
#include "TestSupport/Qt/TestApplication.h"

#include <QTemporaryDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

using testing::runUntil;

// Replaces any earlier content, which lets a test edit a guide in place. The temporary stream
// closes at the end of its statement, so the text is written out before this returns; binary mode
// keeps bytes such as the lone 0xE9 exactly as given.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Help windows over guides in a temporary resource folder, with the desktop's opener and the
// alert recorded.
struct HelpFixture {
    // Members are destroyed in reverse order, so the order here matters: help goes first, while
    // the defaults and vectors it points to still exist, and the folder is removed last. The paths
    // below are also initialised from dir.
    QTemporaryDir dir;
    fs::path resources = fs::path(dir.path().toStdString()) / "share/lumetra";
    UserDefaults defaults{fs::path(dir.path().toStdString()) / "defaults.json"};
    std::vector<std::string> opened;
    std::vector<HelpDocs::NotFoundAlert> alerts;
    // Read each time the alert runs, so a test can change it after construction.
    bool alertChoosesOpen = true;
    std::unique_ptr<HelpWindows> help;

    // Without an argument the guides come from the temporary resources folder; given locations
    // replace that folder for lookups, though the sample guides are still written. The application
    // and the shared main queue are set up before HelpWindows is created.
    explicit HelpFixture(std::optional<HelpDocs::Locations> locations = std::nullopt) {
        testing::testApplication();
        MainQueue::setShared(std::make_shared<QtMainQueue>());
        // The four links cover a relative guide with a fragment, a web page, a mail address and a
        // local file. The trailing spaces after the heading must not reach the window title, which
        // is expected to be just "FAQ".
        write(resources / "Docs/Help/FAQ.md",
              "# FAQ  \n\nSee [looks](Looks.md#presets), [the site](https://example.org/), "
              "[mail](mailto:crew@example.org), [local](file:///etc/passwd).\n");
        write(resources / "Docs/Help/Looks.md", "# Looks\n\nStyles and visualizers.\n");
        // A lone 0xE9 followed by a newline is é in Latin-1 but malformed UTF-8, so this guide
        // exists and still cannot be shown.
        write(resources / "Docs/Help/Latin1.md", "# Caf\xe9\n");
        HelpWindows::Environment environment;
        environment.locations = locations.value_or(HelpDocs::Locations{{resources}, std::nullopt});
        environment.webDocsURL = "https://docs.example.org/";
        // Both callbacks capture this, so the fixture has to stay at the address where it was
        // built.
        environment.openExternally = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
        };
        environment.runNotFoundAlert = [this](const HelpDocs::NotFoundAlert& alert) {
            alerts.push_back(alert);
            return alertChoosesOpen;
        };
        environment.defaults = &defaults;
        help = std::make_unique<HelpWindows>(std::move(environment));
    }

    // Returns null when the guide could not be shown, because window() is read only after the
    // opening has ended, whether it succeeded or not.
    QWidget* openAndWait(const std::string& path) {
        help->open(path);
        runUntil([&] { return !help->isOpening(path); });
        return help->window(path);
    }
};

// Collects link targets in document order by visiting each fragment of each block. A link whose
// text is split into differently formatted fragments would appear once per fragment.
std::vector<std::string> anchors(const QTextDocument& document) {
    std::vector<std::string> hrefs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) {
                hrefs.push_back(it.fragment().charFormat().anchorHref().toStdString());
            }
        }
    }
    return hrefs;
}

TEST(HelpWindows, AGuideOpensOnceAndAfterClosingIsReadAgain) {
    HelpFixture f;
    QWidget* first = f.openAndWait("Help/FAQ.md");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "FAQ");
    EXPECT_EQ(first->size(), QSize(HelpWindows::windowWidth, HelpWindows::windowHeight));
    QTextBrowser* browser = f.help->browser("Help/FAQ.md");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isReadOnly());
    EXPECT_TRUE(browser->textInteractionFlags() & Qt::TextSelectableByMouse);
    // With openLinks off the browser does not navigate by itself but still emits anchorClicked,
    // which leaves the choice of target to HelpWindows.
    EXPECT_FALSE(browser->openLinks());
    const QTextFrameFormat inset = browser->document()->rootFrame()->frameFormat();
    EXPECT_EQ(inset.leftMargin(), 28);
    EXPECT_EQ(inset.topMargin(), 22);

    EXPECT_EQ(f.openAndWait("Help/FAQ.md"), first) << "the second call only brings it forward";

    // The file changes while the first window is still open, so the new title below can only come
    // from a fresh read after closing.
    write(f.resources / "Docs/Help/FAQ.md", "# FAQ, edited\n");
    first->close();
    // Checked without running the event loop: a closed guide must be forgotten at once, or the
    // next open could return the old window.
    EXPECT_EQ(f.help->window("Help/FAQ.md"), nullptr);
    QWidget* again = f.openAndWait("Help/FAQ.md");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->windowTitle(), "FAQ, edited");
    EXPECT_TRUE(f.alerts.empty());
}

TEST(HelpWindows, ALongGuideOpensAtItsStart) {
    HelpFixture f;
    std::string markdown = "# Long\n\n";
    for (int i = 0; i < 200; ++i) {
        markdown += "Paragraph " + std::to_string(i) + ".\n\n";
    }
    write(f.resources / "Docs/Help/Long.md", markdown);
    ASSERT_NE(f.openAndWait("Help/Long.md"), nullptr);
    QTextBrowser* browser = f.help->browser("Help/Long.md");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->textCursor().position(), 0);
    // Proves that the 200 paragraphs overflow the view; without overflow, a scroll value of 0
    // would say nothing about where the guide opened.
    EXPECT_GT(browser->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
}

TEST(HelpWindows, CtrlWAndEscapeOnTheTextCloseTheGuide) {
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_W, Qt::ControlModifier}, {Qt::Key_Escape, Qt::NoModifier}};
    // Each key gets a new fixture, since the first one already closes its window. The key goes to
    // the browser rather than the window, so the shortcut must work while the text has the focus.
    for (const auto& [key, modifiers] : keys) {
        HelpFixture f;
        ASSERT_NE(f.openAndWait("Help/FAQ.md"), nullptr);
        QTextBrowser* browser = f.help->browser("Help/FAQ.md");
        ASSERT_NE(browser, nullptr);
        QTest::keyClick(browser, key, modifiers);
        runUntil([&] { return f.help->window("Help/FAQ.md") == nullptr; });
        EXPECT_EQ(f.help->window("Help/FAQ.md"), nullptr)
            << QKeySequence(key | modifiers).toString().toStdString();
    }
}

TEST(HelpWindows, ASecondGuideCascadesAndEachKeepsItsGeometry) {
    HelpFixture f;
    QWidget* faq = f.openAndWait("Help/FAQ.md");
    ASSERT_NE(faq, nullptr);
    faq->move(200, 120);
    QWidget* looks = f.openAndWait("Help/Looks.md");
    ASSERT_NE(looks, nullptr);
    // The cascade starts from where the first window is now, not where it opened: (200, 120) gives
    // (226, 146).
    EXPECT_EQ(looks->pos(), faq->pos() + QPoint(26, 26));

    looks->close();
    faq->close();
    // Geometry is stored per guide, under "LumetraHelp-" followed by the guide's path.
    ASSERT_TRUE(f.defaults.data("LumetraHelp-Help/FAQ.md").has_value());
    QWidget* back = f.openAndWait("Help/FAQ.md");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pos(), QPoint(200, 120)) << "where the operator left it";
}

// A missing file and an undecodable one must end in the same alert. The host in its texts matches
// webDocsURL without scheme and slash, while the address opened is the full URL.
TEST(HelpWindows, AGuideThatCannotBeShownOffersTheWebGuides) {
    for (const char* path : {"Help/Missing.md", "Help/Latin1.md"}) {
        SCOPED_TRACE(path);
        HelpFixture f;
        EXPECT_EQ(f.openAndWait(path), nullptr);
        ASSERT_EQ(f.alerts.size(), 1u);
        EXPECT_EQ(f.alerts[0].message, "Help couldn't open");
        EXPECT_EQ(f.alerts[0].informativeText, "The same guides are at docs.example.org.");
        EXPECT_EQ(f.alerts[0].openButton, "Open docs.example.org");
        EXPECT_EQ(f.opened, std::vector<std::string>{"https://docs.example.org/"});
    }
    HelpFixture cancelled;
    cancelled.alertChoosesOpen = false;
    cancelled.openAndWait("Help/Missing.md");
    EXPECT_TRUE(cancelled.opened.empty());
}

TEST(HelpWindows, LinksOpenGuidesInsideAndOnlyWebAndMailOutside) {
    HelpFixture f;
    ASSERT_NE(f.openAndWait("Help/FAQ.md"), nullptr);
    QTextBrowser* browser = f.help->browser("Help/FAQ.md");
    // The relative link "Looks.md#presets" is resolved against the Help folder and loses its
    // fragment, becoming lumetra-doc:/Help/Looks.md.
    EXPECT_EQ(anchors(*browser->document()),
              (std::vector<std::string>{"lumetra-doc:/Help/Looks.md", "https://example.org/",
                                        "mailto:crew@example.org"}))
        << "the file: link is plain text";

    // Emitting the signal directly skips the filtering done when the text was built, so this
    // checks that clicks are filtered by scheme as well.
    for (const char* url : {"https://example.org/", "mailto:crew@example.org", "file:///etc/passwd",
                            "javascript:alert(1)", "smb://host/share"}) {
        Q_EMIT browser->anchorClicked(QUrl(url));
    }
    EXPECT_EQ(f.opened,
              (std::vector<std::string>{"https://example.org/", "mailto:crew@example.org"}));

    Q_EMIT browser->anchorClicked(QUrl("lumetra-doc:/Help/Looks.md"));
    // The click starts the opening here, so the test waits for the window itself instead of using
    // openAndWait.
    EXPECT_TRUE(runUntil([&] { return f.help->window("Help/Looks.md") != nullptr; }));
    EXPECT_EQ(f.help->window("Help/Looks.md")->windowTitle(), "Looks");
}

// Run by the install test (tests/UI/HelpInstallCheck.cmake) over a copy installed into a
// temporary prefix, with planted guides above the prefix that must never be read.
TEST(HelpWindows, DISABLED_InstalledCopyOpensItsGuides) {
    // GoogleTest skips names starting with DISABLED_ unless told to run them, so the prefix
    // variable is needed only for the install check.
    const char* prefix = std::getenv("LUMETRA_INSTALL_PREFIX");
    ASSERT_NE(prefix, nullptr);
    ASSERT_TRUE(fs::exists(fs::path(prefix) / "bin/lumetra"));
    HelpFixture f(HelpDocs::Locations::forExecutable(fs::path(prefix) / "bin"));
    for (const auto& item : helpMenuItems()) {
        if (item.action != HelpMenuItem::Action::openGuide) {
            continue;
        }
        SCOPED_TRACE(item.path);
        // Cleared for each item so that an alert is charged to the guide that raised it.
        f.alerts.clear();
        QWidget* window = f.openAndWait(item.path);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(f.alerts.empty());
        EXPECT_EQ(f.help->browser(item.path)->toPlainText().contains("PLANTED"), false);
    }
}

}  // namespace
}  // namespace lumetra
