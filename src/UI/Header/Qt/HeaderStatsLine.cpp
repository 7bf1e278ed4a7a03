/*
 * Draws a connection dot followed by the frame-rate and CPU figures, and shows the fuller readings
 * as a tooltip. refresh() copies the readings into stats_, and both painting and measuring work
 * from that copy, so they agree until the next refresh. sizeHint() and paintEvent() have to use
 * the same font, gaps and text widths, or the text would not fit the room asked for.
 */
#include "UI/Header/Qt/HeaderStatsLine.h"

#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace lumetra {

namespace {

// Diameter of the dot and the gap after each piece, in pixels; lineWidth() and paintEvent() both
// build on them.
constexpr int kDot = 8;
constexpr int kSpacing = 8;

// The widest line of the figures a show reaches (240 FPS, CPU 1600%): its room is kept whatever
// the figures are now, so the header does not move as they change.
constexpr std::string_view kWidestText = "240 FPS CPU 1600%";

QFont statsFont() {
    // The system's fixed-width face gives each digit the same advance, so figures of equal length
    // do not shift the text after them.
    QFont face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    face.setPixelSize(10);
    face.setWeight(QFont::Black);
    face.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return face;
}

}  // namespace

HeaderStatsLine::HeaderStatsLine(std::function<HeaderStats()> readings, QWidget* parent)
    : QWidget(parent), readings_(std::move(readings)) {
    ProbeAnchor::mark(this, "header.stats");
    setFont(statsFont());
    // Fixed in both directions: the layout gives the line its size hint and neither stretches nor
    // squeezes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void HeaderStatsLine::refresh() {
    // Without a readings function the defaults are shown: "0 FPS CPU 0%" with the dot in the
    // warning colour.
    stats_ = readings_ ? readings_() : HeaderStats{};
    // Tells the layout that the size hint may have changed, as it does once the text outgrows the
    // reserved width.
    updateGeometry();
    update();
}

// The width a text takes from its start: its advance or, where a glyph's ink reaches past it
// (a heavy weight made bolder than the face), that ink.
double HeaderStatsLine::textWidth(const QFontMetricsF& metrics, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    return std::max(metrics.horizontalAdvance(shown), metrics.boundingRect(shown).right());
}

// Adds up the pieces as paintEvent() places them. With parts 45 and 50 px wide that is 8 + 8 + 45
// + 8 + 50 = 119; without a CPU part the last gap is left out too.
double HeaderStatsLine::lineWidth(const QFontMetricsF& metrics, std::string_view text) {
    const auto parts = HeaderStats::split(text);
    double width = kDot + kSpacing + textWidth(metrics, parts.fps);
    if (!parts.cpu.empty()) {
        width += kSpacing + textWidth(metrics, parts.cpu);
    }
    return width;
}

QSize HeaderStatsLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The reserved text is a minimum, not a limit: a longer line still gets its full width.
    const double width =
        std::max(lineWidth(metrics, stats_.statsText()), lineWidth(metrics, kWidestText));
    // The extra pixel matches the one paintEvent() adds to each text rectangle, and the height
    // never falls below that of the dot.
    return {int(std::ceil(width)) + 1, std::max(kDot, int(std::ceil(metrics.height())))};
}

bool HeaderStatsLine::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Reads again first, so the tooltip is current and the line behind it is repainted with
        // the same figures.
        refresh();
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), QString::fromStdString(stats_.telemetryHelp()), this);
        return true;
    }
    return QWidget::event(event);
}

void HeaderStatsLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(stats_.isConnected ? Theme::live : Theme::warn));
    painter.drawEllipse(QRectF(0, middle - kDot / 2.0, kDot, kDot));

    const auto parts = HeaderStats::split(stats_.statsText());
    const QFontMetricsF metrics(font());
    double x = kDot + kSpacing;
    painter.setFont(font());
    // Draws one part at x and then moves x past it, so the order of the calls is the order on
    // screen. After a frame-rate part 45 px wide, the CPU part starts at 16 + 45 + 8 = 69.
    const auto drawPart = [&](const std::string& text, const Color& colour) {
        const double width = textWidth(metrics, text);
        painter.setPen(toQColor(colour));
        // One pixel of slack and TextDontClip keep ink that reaches past the measured width from
        // being cut off.
        painter.drawText(QRectF(x, 0, width + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                         QString::fromStdString(text));
        x += width + kSpacing;
    };
    drawPart(parts.fps, stats_.fpsColor());
    if (!parts.cpu.empty())
        drawPart(parts.cpu, stats_.cpuColor());
}

}  // namespace lumetra
