/*
 * Checks the Qt main window and the pieces it is built from: the splitter with the control panel
 * and preview, the scrolling card column, the menu bar's Help items, and the lookup of branding
 * pictures in resource bundles. Each test calls testApplication() before it builds a widget or
 * image, because Qt widgets need a living application object. The tests then drive the real
 * objects with synthetic mouse events, scroll bar values, triggered actions or files in a
 * temporary folder, and read back geometry, text and state. No state passes from one test to the
 * next except that shared application.
 */
#include "UI/App/Qt/MainWindow.h"

#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"
#include "UI/App/Qt/AppMenus.h"
#include "UI/App/Qt/BrandingImage.h"
#include "UI/App/Qt/ContentView.h"
#include "UI/App/Qt/ControlPanel.h"
#include "UI/App/Qt/ControlPanelLayout.h"
#include "UI/Help/HelpMenuItems.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

TEST(MainWindow, IsLumetraAtLeast980By520WithThePanelBesideThePreview) {
    testing::testApplication();
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "LUMETRA");
    EXPECT_EQ(window.minimumSize(), QSize(980, 520));
    auto& splitter = window.content().splitter();
    ASSERT_EQ(splitter.count(), 2);
    EXPECT_EQ(splitter.widget(0), &window.content().controlPanel());
    EXPECT_EQ(window.content().preview()->objectName(), "previewArea");
    // Keeps a hard drag from folding a pane to zero width; the divider limits in the next test
    // depend on it.
    EXPECT_FALSE(splitter.childrenCollapsible());
}

// At 1400 wide the preview keeps far more than 500 even with the panel at 520, so the stops at
// both ends come from the panel's own width limits. The preview's minimum shows in the size hint
// at the end.
TEST(MainWindow, TheDividerKeepsThePanelBetween420And520AndThePreviewAtLeast500) {
    testing::testApplication();
    MainWindow window;
    window.resize(1400, 800);
    // The splitter hands out real widths once the window is shown and laid out, so sizes are read
    // after this.
    window.show();
    auto& splitter = window.content().splitter();
    EXPECT_EQ(splitter.sizes()[0], 460) << "the panel starts at its ideal width";
    // Drags the divider's handle to x (in the splitter) as the operator would.
    auto drag = [&](int x) {
        QSplitterHandle* handle = splitter.handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        const QPoint from = handle->mapToGlobal(grip);
        const QPoint to = splitter.mapToGlobal(QPoint(x, grip.y()));
        QMouseEvent press(QEvent::MouseButtonPress, grip, from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // Positions local to the handle are worked out afresh for the move and the release, since
        // the handle itself shifts with the drag while the global target stays put.
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to,
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    };
    struct Case {
        int x;
        int lowest;
        int highest;
    };
    // The grip is the handle's middle, so the panel ends half a handle short of x: a 6 pixel
    // handle dragged to 480 gives 477, hence the range 475 to 480. Targets of 100 and 1000 lie
    // beyond the limits and stop at exactly 420 and 520.
    for (const auto& c : {Case{100, 420, 420}, Case{480, 475, 480}, Case{1000, 520, 520}}) {
        drag(c.x);
        EXPECT_GE(splitter.sizes()[0], c.lowest) << c.x;
        EXPECT_LE(splitter.sizes()[0], c.highest) << c.x;
        EXPECT_GE(splitter.sizes()[1], 500);
    }
    // 920 is the panel's 420 plus the preview's 500; the handle's width comes on top.
    EXPECT_GE(window.content().minimumSizeHint().width(), 920 + splitter.handleWidth());
}

TEST(ControlPanel, TheHeaderStaysWhileTheCardsScrollBeneathIt) {
    testing::testApplication();
    ControlPanel panel;
    panel.resize(460, 600);
    // Cards arrive in any order and take their places.
    auto* library = new QLabel("library");
    auto* cameras = new QLabel("cameras");
    for (auto* card : {library, cameras}) {
        // Two cards of 500 cannot fit in a panel 600 high, which guarantees something to scroll.
        card->setMinimumHeight(500);
    }
    panel.setCard(ControlPanel::Card::library, library);
    panel.setCard(ControlPanel::Card::cameras, cameras);
    panel.show();
    EXPECT_LT(cameras->y(), library->y());
    EXPECT_EQ(library->y() - (cameras->y() + cameras->height()), ControlPanel::cardSpacing);

    QWidget* header = panel.header();
    const QPoint headerAt = header->mapTo(&panel, QPoint(0, 0));
    const QPoint cardAt = cameras->mapTo(&panel, QPoint(0, 0));
    EXPECT_EQ(headerAt.x(), 20);
    EXPECT_EQ(cardAt.x(), headerAt.x()) << "the header and the cards line up";

    QScrollBar* bar = panel.layoutView().scrollArea()->verticalScrollBar();
    // With no scroll range the cards could not move, and the comparison below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_EQ(header->mapTo(&panel, QPoint(0, 0)), headerAt);
    EXPECT_LT(cameras->mapTo(&panel, QPoint(0, 0)).y(), cardAt.y());
}

TEST(AppMenus, HelpItemsInOrderDisabledUntilTheirFeatureIsWired) {
    testing::testApplication();
    QMenuBar bar;
    int quits = 0;
    // The callback counts calls instead of ending the application, so the test can go on after
    // Quit is triggered.
    AppMenus menus(bar, [&] { ++quits; });
    EXPECT_EQ(menus.quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    menus.quitAction()->trigger();
    EXPECT_EQ(quits, 1);

    std::vector<std::string> titles;
    for (QAction* action : menus.helpMenu()->actions()) {
        titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
        EXPECT_TRUE(action->isSeparator() || !action->isEnabled())
            << action->text().toStdString() << " has nothing to do yet";
    }
    // A doubled "&" is Qt's way of writing a literal one in an action's text. Dashes stand for the
    // separators, so their places are checked too.
    EXPECT_EQ(titles,
              (std::vector<std::string>{
                  "Install Guide", "Network && Pairing Troubleshooting", "Show-Night Runbook", "FAQ",
                  "Looks Guide", "—", "Integrator Docs: API", "Integrator Docs: Control Contract",
                  "—", "Copy Diagnostics", "Export Support Bundle…", "Contact Support…", "—",
                  "Check for Updates…", "—", "Show Onboarding…", "Third-Party Notices"}));
    // Shown with its "&", not a mnemonic on "P".
    EXPECT_EQ(menus.helpAction("Network & Pairing Troubleshooting")->iconText().toStdString(),
              "Network & Pairing Troubleshooting");
    EXPECT_EQ(menus.helpAction("Install Guide")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Question));

    std::vector<std::string> opened;
    bool canCheck = false;
    std::optional<std::string> pending;
    // The callbacks capture locals by reference, so later changes to canCheck and pending are seen
    // at the next call. Entries left out, such as the one for Copy Diagnostics, keep their item
    // disabled.
    menus.setHelpActions({.openGuide = [&](const std::string& path) { opened.push_back(path); },
                          .checkForUpdates = [] {},
                          .canCheckForUpdates = [&] { return canCheck; },
                          .pendingUpdateVersion = [&] { return pending; }});
    menus.helpAction("FAQ")->trigger();
    menus.helpAction("Third-Party Notices")->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"Help/FAQ.md", "THIRD_PARTY_NOTICES.md"}));
    EXPECT_FALSE(menus.helpAction("Copy Diagnostics")->isEnabled());

    QAction* updates = menus.helpAction("Check for Updates…");
    EXPECT_FALSE(updates->isEnabled()) << "while the controller cannot check";
    canCheck = true;
    pending = "1.4.0";
    // Emitting the signal by hand makes the menu ask its callbacks again without popping up. The
    // same QAction is updated in place, so the pointer taken earlier stays good.
    Q_EMIT menus.helpMenu()->aboutToShow();
    EXPECT_TRUE(updates->isEnabled());
    EXPECT_EQ(updates->text(), "Install Update 1.4.0…");
    pending.reset();
    Q_EMIT menus.helpMenu()->aboutToShow();
    EXPECT_EQ(updates->text(), "Check for Updates…");
}

TEST(BrandingImage, TheFirstBundleWithTheFileDecidesEvenWhenItsFileIsUnreadable) {
    testing::testApplication();
    testing::TempDir root;
    for (const char* bundle : {"first", "second"}) {
        fs::create_directories(root / bundle / "branding");
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        ASSERT_TRUE(image.save(QString::fromStdString((root / bundle / "branding" / "mark.png"))));
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // lookup reads it.
    std::ofstream(root / "first" / "branding" / "wordmark.png") << "not a picture";
    QImage good(8, 2, QImage::Format_ARGB32);
    good.fill(Qt::white);
    good.save(QString::fromStdString((root / "second" / "branding" / "wordmark.png")));

    const std::vector<ResourceBundle> bundles{{root / "first"}, {root / "second"}};
    ASSERT_TRUE(brandingImage("mark", bundles).has_value());
    EXPECT_EQ(brandingImage("mark", bundles)->size(), QSize(4, 4));
    // The first bundle has a wordmark file that does not decode, and the search ends there: the
    // good 8 by 2 picture in the second is not used as a fallback.
    EXPECT_EQ(brandingImage("wordmark", bundles), std::nullopt);
    // A name found in no bundle also gives nullopt; "mark" does not stand in for "mark-dark".
    EXPECT_EQ(brandingImage("mark-dark", bundles), std::nullopt);
}

}  // namespace
}  // namespace lumetra
