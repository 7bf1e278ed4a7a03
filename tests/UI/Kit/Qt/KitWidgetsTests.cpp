/*
 * Checks the kit's layouts, scroll strip, card, label, probe lookup and sheet sizing on real
 * widgets, by comparing geometry, fonts and rendered pixels with values worked out by hand. The
 * fixture makes sure the application exists before a widget is built, and supplies coloured blocks
 * and a renderer that keeps unpainted areas transparent. Where a change reaches a widget through
 * posted events, the tests deliver those events themselves instead of running an event loop.
 */
#include "UI/Kit/Qt/CardStyle.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Qt/FlowLayout.h"
#include "UI/App/Qt/MainWindow.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Qt/SheetHost.h"
#include "TestSupport/Qt/TestApplication.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace lumetra {

// Lets a failed comparison print stops readably. It must stay outside the unnamed namespace,
// because GoogleTest finds it by argument-dependent lookup in the namespace of Stop.
void PrintTo(const EdgeFadeMask::Stop& stop, std::ostream* out) {
    *out << stop.location << (stop.opaque ? " opaque" : " clear");
}

namespace {

// Paints itself white, as content that fills no background of its own does.
class WhiteContent final : public QWidget {
public:
    explicit WhiteContent(QSize size) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

class KitWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::testApplication(); }

    // A plain widget of a fixed ideal size, filled with one colour.
    static QWidget* block(QWidget* parent, QSize size, QColor colour = Qt::white) {
        // The parent owns the block, so the tests never delete one.
        auto* widget = new QWidget(parent);
        widget->setFixedSize(size);
        // Without this the palette's window colour would not be painted for a plain child widget.
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        return widget;
    }

    // The widget drawn over a transparent background, without its window's.
    static QImage drawn(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(KitWidgetsTest, FlowLayoutWrapsItsWidgetsAndItsHeightFollowsTheWidth) {
    QWidget host;
    auto* flow = new FlowLayout(&host, 8);
    std::vector<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(block(&host, {40, 20}));
        flow->addWidget(items.back());
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    // Two items take 40 + 8 + 40 = 88 px, and a third would need 136, so 100 px gives two lines:
    // 20 + 8 + 20 = 48.
    EXPECT_EQ(flow->heightForWidth(100), 48);
    EXPECT_EQ(flow->heightForWidth(200), 20) << "all on one line";
    // The hint is the unwrapped line: 3 * 40 + 2 * 8 = 136.
    EXPECT_EQ(flow->sizeHint(), QSize(136, 20));

    flow->setGeometry(QRect(0, 0, 100, 48));
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(items[1]->geometry(), QRect(48, 0, 40, 20));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 28, 40, 20));

    // A hidden widget takes no place; the others close up.
    items[1]->hide();
    flow->setGeometry(QRect(0, 0, 100, 48));
    EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(48, 0));
    EXPECT_EQ(flow->heightForWidth(100), 20);
}

TEST_F(KitWidgetsTest, AFlowInsideAColumnGetsTheHeightOfItsWrappedLines) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* chips = new QWidget(&host);
    auto* flow = new FlowLayout(chips, 8);
    for (int i = 0; i < 3; ++i) {
        flow->addWidget(block(chips, {40, 20}));
    }
    column->addWidget(chips);
    column->addStretch();
    // The host's own layout has to pass the flow's height-for-width up through the chips widget
    // and the column.
    EXPECT_EQ(host.heightForWidth(100), 48);
    host.resize(100, 200);
    host.show();
    EXPECT_EQ(chips->height(), 48) << "two lines at 100 px";
    host.resize(200, 200);
    // Delivers pending layout requests, so that the height is settled before it is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(chips->height(), 20) << "one line once it fits";
}

TEST_F(KitWidgetsTest, FlowLayoutPutsAnOverWideFirstItemOneSpacingDown) {
    QWidget host;
    auto* flow = new FlowLayout(&host, 8);
    flow->setContentsMargins(4, 2, 4, 2);
    QWidget* wide = block(&host, {150, 20});
    flow->addWidget(wide);
    // The margins leave 108 - 8 = 100 px for an item of 150. It wraps although nothing stands
    // before it, so the empty first line costs one spacing and no height of its own.
    EXPECT_EQ(flow->heightForWidth(108), 2 + 8 + 20 + 2);
    flow->setGeometry(QRect(10, 10, 108, 32));
    // x is 10 + 4; y is 10 + 2 + 8, the rectangle's origin, the margin and the spacing.
    EXPECT_EQ(wide->geometry().topLeft(), QPoint(14, 20)) << "inside the margins, one spacing down";
}

TEST_F(KitWidgetsTest, EdgeFadeStripFadesOnlyWhereContentLiesBeyondAndTheWheelScrollsSideways) {
    auto* content = new WhiteContent({500, 20});
    // The fade is 20 px wide, which on a strip of 200 px puts the inner stops at 20 / 200 = 0.1
    // and 0.9.
    EdgeFadeScrollView strip(20, content);
    strip.resize(200, 20);
    strip.show();
    EXPECT_EQ(strip.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    using Stop = EdgeFadeMask::Stop;
    using Stops = std::array<Stop, 4>;
    EXPECT_EQ(strip.maskStops(), (Stops{{{0, true}, {0.1, true}, {0.9, true}, {1, false}}}))
        << "at rest only the trailing edge fades";

    // The mask is drawn: the left column shows the content, the right one is faded out.
    const QImage atRest = drawn(strip);
    EXPECT_EQ(qAlpha(atRest.pixel(1, 10)), 255);
    EXPECT_LT(qAlpha(atRest.pixel(199, 10)), 20);

    // A vertical wheel turn moves the strip sideways.
    QWheelEvent wheel(QPointF(100, 10), QPointF(100, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, which is where a scroll area receives its wheel events.
    QApplication::sendEvent(strip.viewport(), &wheel);
    EXPECT_GT(strip.horizontalScrollBar()->value(), 0);

    strip.horizontalScrollBar()->setValue(strip.horizontalScrollBar()->maximum());
    EXPECT_EQ(strip.maskStops(), (Stops{{{0, false}, {0.1, true}, {0.9, true}, {1, true}}}))
        << "at the end only the leading edge fades";
    const QImage atEnd = drawn(strip);
    EXPECT_LT(qAlpha(atEnd.pixel(0, 10)), 20);
    EXPECT_EQ(qAlpha(atEnd.pixel(198, 10)), 255);

    // Content that becomes narrower than the strip fades neither edge.
    content->setFixedSize(150, 20);
    QCoreApplication::sendPostedEvents();
    // The odd width shows that the inner stops follow the present size: 20 / 201 rather than the
    // earlier 0.1. The outer stops are both opaque, as 150 px of content fit.
    strip.resize(201, 20);
    EXPECT_EQ(strip.maskStops(),
              (Stops{{{0, true}, {20 / 201.0, true}, {1 - 20 / 201.0, true}, {1, true}}}));
}

TEST_F(KitWidgetsTest, CardFillsWithItsSurfaceAndDrawsItsBorderInside) {
    for (const bool elevated : {false, true}) {
        CardStyle card(elevated);
        card.resize(80, 60);
        const QImage image = drawn(card);
        const QColor fill = toQColor(elevated ? Theme::surfaceHi : Theme::surface);
        EXPECT_EQ(image.pixelColor(40, 30).rgb(), fill.rgb()) << elevated;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is round";
        // The top edge's pixel is the fill under the 8 % white border, lighter than the fill.
        const QColor edge = image.pixelColor(40, 0);
        // White at 8 % can raise a channel by at most 0.08 * 255 = 20.4, and the 2 on top allows
        // for rounding. The lower bound catches a border that is missing.
        EXPECT_GT(edge.red(), fill.red()) << elevated;
        EXPECT_LT(edge.red(), fill.red() + 0.08 * 255 + 2) << elevated;
        EXPECT_EQ(image.pixelColor(40, 1).rgb(), fill.rgb()) << "one pixel of border, inside";
    }
}

TEST_F(KitWidgetsTest, SectionLabelUpperCasesWhateverItIsGiven) {
    SectionLabel label("Straße mixed Case");
    // The sharp s becomes two letters, so the shown text can be longer than the heading, which is
    // kept as given.
    EXPECT_EQ(label.text(), "STRASSE MIXED CASE");
    EXPECT_EQ(label.heading(), "Straße mixed Case");
    label.setHeading("ıi");
    // Turkish rules would turn the dotted i into a dotted capital; here both letters end as a
    // plain I.
    EXPECT_EQ(label.text(), "II") << "no Turkish tailoring";
    EXPECT_EQ(label.font().pixelSize(), 11);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(label.font().letterSpacing(), 1.5);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), toQColor(Theme::textDim));
}

TEST_F(KitWidgetsTest, ProbeLookupFindsMarkedWidgetsAndTheLaterOfTwoNamesakesWins) {
    QWidget root;
    root.resize(300, 100);
    QWidget* panel = block(&root, {200, 60});
    panel->move(10, 20);
    QWidget* first = block(panel, {30, 10});
    first->move(5, 5);
    // Both created and marked after its namesake, so it is the later one by either measure.
    QWidget* second = block(panel, {40, 10});
    second->move(50, 5);
    QWidget* hidden = block(panel, {20, 10});
    hidden->move(100, 30);
    EXPECT_TRUE(ProbeAnchor::anchors(&root).empty()) << "nothing marked";

    ProbeAnchor::mark(first, "chip.output");
    ProbeAnchor::mark(second, "chip.output");
    ProbeAnchor::mark(hidden, "preview.detach");
    hidden->hide();
    EXPECT_EQ(first->objectName(), "chip.output");
    const auto anchors = ProbeAnchor::anchors(&root);
    // Three marks but two names, as the namesakes share one entry.
    EXPECT_EQ(anchors.size(), 2u);
    // The panel's offset is added: 10 + 50 = 60 and 20 + 5 = 25.
    EXPECT_EQ(anchors.at("chip.output"), QRect(60, 25, 40, 10)) << "the later one, in root's terms";
    EXPECT_EQ(anchors.at("preview.detach"), QRect(110, 50, 20, 10))
        << "hidden, where it was placed";
    // The same widget measured from the panel, so the panel's own offset drops out.
    EXPECT_EQ(ProbeAnchor::bounds(panel, "chip.output"), QRect(50, 5, 40, 10));
    EXPECT_EQ(ProbeAnchor::bounds(&root, "show.black"), std::nullopt);
}

TEST_F(KitWidgetsTest, SheetsTakeTheirHeightFromTheWindowUnderAModalDialogElseTheMainWindow) {
    MainWindow main;
    main.resize(1000, 900);
    main.show();
    EXPECT_EQ(SheetHost::window(), &main);
    EXPECT_EQ(SheetHost::currentHeight(640, 420), 640);
    main.resize(1000, 560);
    // The sheet stays 20 px shorter than its window: 560 - 20 = 540. At 900 px the first argument,
    // 640, was the cap.
    EXPECT_EQ(SheetHost::currentHeight(640, 420), 540);

    // A dialog open over a smaller window: that window is the host.
    QWidget settings;
    settings.resize(400, 300);
    settings.show();
    QDialog dialog(&settings);
    // Modal through show() rather than exec(), so the test goes on while the dialog is open.
    dialog.setModal(true);
    dialog.show();
    EXPECT_EQ(SheetHost::window(), &settings);
    // 300 - 20 = 280 falls below the second argument, which is the floor, so the sheet becomes
    // taller than its window.
    EXPECT_EQ(SheetHost::currentHeight(640, 420), 420);
    dialog.hide();
    EXPECT_EQ(SheetHost::window(), &main);
}

}  // namespace
}  // namespace lumetra
