/*
 * Checks folder chips, the new-folder chip and the empty-state pill by building them and comparing
 * their size hints, text and answers to clicks, then checks how named symbols are painted. The
 * widgets are never shown; where a click needs a position, the test gives them a size first. The
 * symbol tests paint into small transparent images and judge the draw by its return value, the
 * captured log or the pixels. Each test calls testApplication() before anything else, because Qt's
 * widgets and fonts need an application object.
 */
#include "TestSupport/LogCapture.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/MediaFolderChipLooks.h"
#include "UI/Library/Qt/MediaFolderChips.h"
#include "TestSupport/Qt/TestApplication.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(MediaFolderChips, SelectionChangesOnlyTheColours) {
    testing::testApplication();
    const auto off = MediaFolderChipLooks::folderChip(false, Theme::brandBlue);
    const auto on = MediaFolderChipLooks::folderChip(true, Theme::brandBlue);
    EXPECT_EQ(off.fill, Theme::surface);
    EXPECT_EQ(off.text, Theme::textDim);
    EXPECT_EQ(on.fill, Theme::brandBlue);
    EXPECT_EQ(on.text, Theme::onAccent);
    EXPECT_FLOAT_EQ(on.border.alpha, 0.65f);
    EXPECT_FLOAT_EQ(on.countFill.alpha, 0.35f);

    // The two chips differ in the selected flag alone, so equal size hints mean that picking a
    // folder cannot move the chips beside it.
    FolderChip selected("Loops", 0, true, Theme::brandBlue, {});
    FolderChip plain("Loops", 0, false, Theme::brandBlue, {});
    EXPECT_EQ(selected.sizeHint(), plain.sizeHint());
    EXPECT_TRUE(selected.isOn());
    EXPECT_EQ(MediaFolderChipLooks::countText(0), "0");
}

TEST(MediaFolderChips, ALongLabelIsCutOnOneLine) {
    testing::testApplication();
    const std::string longName(120, 'W');
    FolderChip chip(longName, 3, false, Theme::brandBlue, {});
    EXPECT_TRUE(chip.shownText().endsWith(QChar(0x2026)));
    // Measured in the chip's own font with the ellipsis included, so the whole cut text has to
    // fit, not just the letters kept.
    EXPECT_LE(QFontMetricsF(chip.font()).horizontalAdvance(chip.shownText()),
              FolderChip::maxLabelWidth);
    FolderChip shortChip("Loops", 3, false, Theme::brandBlue, {});
    EXPECT_EQ(shortChip.shownText(), "Loops");
    // Equal heights rule out a label that wraps to a second line instead of being cut.
    EXPECT_EQ(chip.sizeHint().height(), shortChip.sizeHint().height());
}

TEST(MediaFolderChips, ClicksRunTheActionOnceAndTheNewChipExplainsItself) {
    testing::testApplication();
    int folderClicks = 0, newClicks = 0;
    FolderChip chip("Loops", 2, false, Theme::brandBlue, [&] { ++folderClicks; });
    NewFolderChip create(Theme::brandBlue, [&] { ++newClicks; });
    // No layout sizes a widget that is not shown, and the click positions below are worked out
    // from width and height.
    chip.resize(chip.sizeHint());
    create.resize(create.sizeHint());
    // One click lands 2 px from the left edge and the other 3 px from the right, so the whole area
    // of a chip has to answer, not just its text.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(2, chip.height() / 2));
    QTest::mouseClick(&create, Qt::LeftButton, {}, QPoint(create.width() - 3, create.height() / 2));
    EXPECT_EQ(folderClicks, 1);
    EXPECT_EQ(newClicks, 1);
    EXPECT_EQ(create.toolTip(), "Create new folder under Media/");
    EXPECT_EQ(create.text(), "NEW");
}

TEST(MediaFolderChips, TheEmptyPillIsUpperCased) {
    testing::testApplication();
    EXPECT_EQ(EmptyStatePill("No presets").text(), "NO PRESETS");
    EXPECT_EQ(EmptyStatePill("NO PRESETS").text(), "NO PRESETS");
    // The capital form of ß is two letters, so six letters become seven; upper-casing byte by byte
    // or letter for letter would fail here.
    EXPECT_EQ(MediaFolderChipLooks::emptyStatePillText("straße"), "STRASSE");
}

TEST(KitSymbols, AnUnknownNameDrawsNothingAndLogsOnce) {
    testing::testApplication();
    testing::LogCapture log;
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Both calls fail, yet the count below is 1: the second miss of the same name adds no line to
    // the log.
    EXPECT_FALSE(ShowIcons::draw(painter, "no.such.symbol", QRectF(0, 0, 16, 16), Qt::white));
    EXPECT_FALSE(ShowIcons::draw(painter, "no.such.symbol", QRectF(0, 0, 16, 16), Qt::white));
    EXPECT_TRUE(ShowIcons::draw(painter, "stop.fill", QRectF(0, 0, 16, 16), Qt::white));
    painter.end();
    EXPECT_EQ(log.count(LogCategory::diagnostics, "no symbol named no.such.symbol"), 1u);
}

// The default lookup finds the build's bundle from the test program's own folder, as it does
// beside the application.
TEST(KitSymbols, TheDefaultBundlesHoldTheKitsSymbols) {
    testing::testApplication();
    testing::LogCapture log;
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const char* name : {"square.grid.2x2", "folder.badge.plus", "camera.viewfinder"}) {
        EXPECT_TRUE(ShowIcons::draw(painter, name, QRectF(0, 0, 16, 16), Qt::white)) << name;
    }
    painter.end();
    // The text stops before the name, so a miss of any symbol would be counted.
    EXPECT_EQ(log.count(LogCategory::diagnostics, "no symbol named"), 0u);
}

TEST(KitSymbols, AMappedSymbolIsDrawnFromItsSVGInTheTint) {
    testing::testApplication();
    const ResourceBundle bundle{LUMETRA_BUILD_RESOURCE_BUNDLE};
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // An assertion rather than an expectation, since the pixel loop says nothing about an image
    // that was not painted.
    ASSERT_TRUE(ShowIcons::draw(painter, "folder.badge.plus", QRectF(0, 0, 20, 20),
                                QColor(255, 0, 0), {bundle}));
    painter.end();
    int tinted = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Soft edge pixels are left out: at low alpha the colour worked back from
            // premultiplied storage is rounded too coarsely to compare.
            if (pixel.alpha() > 200) {
                EXPECT_GT(pixel.red(), 200);
                EXPECT_LT(pixel.green(), 40);
                ++tinted;
            }
        }
    }
    // Without this minimum an empty image would pass, as the loop would have no pixel to check.
    // More than 20 of the 400 must be nearly opaque.
    EXPECT_GT(tinted, 20);
}

}  // namespace
}  // namespace lumetra
