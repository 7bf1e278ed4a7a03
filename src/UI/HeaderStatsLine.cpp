/*
 * Paints a dot and one or two figures from a HeaderStats snapshot. refresh() takes the snapshot
 * through the readings callback, and sizeHint() and paintEvent() both work from it with the same
 * font and gaps, so the two must change together.
 */
#include "UI/HeaderStatsLine.h"

#include "Theme.h"
#include "UI/DarkAppearance.h"
#include "UI/ProbeAnchor.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace lumetra {

namespace {

constexpr int kDot = 8;
constexpr int kSpacing = 8;

QFont statsFont() {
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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

// Without a callback the stats fall back to their defaults. The size policy is fixed, so
// updateGeometry() is needed to make a layout ask for the new width.
void HeaderStatsLine::refresh() {
    stats_ = readings_ ? readings_() : HeaderStats{};
    updateGeometry();
    update();
}

QSize HeaderStatsLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    const auto parts = HeaderStats::split(stats_.statsText());
    double width = kDot + kSpacing + metrics.horizontalAdvance(QString::fromStdString(parts.fps));
    if (!parts.cpu.empty()) {
        width += kSpacing + metrics.horizontalAdvance(QString::fromStdString(parts.cpu));
    }
    // Figures 40.3 and 50.5 wide give 8 + 8 + 40.3 + 8 + 50.5 = 114.8, rounded up to 115, plus 1.
    // That extra pixel holds the slack drawPart() adds to its rectangle.
    return {int(std::ceil(width)) + 1, std::max(kDot, int(std::ceil(metrics.height())))};
}

bool HeaderStatsLine::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Takes a new snapshot but asks for no repaint. Without a callback the last one is kept.
        stats_ = readings_ ? readings_() : stats_;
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
    // Draws at x, then moves x past the text and a gap. A first figure 40.3 wide starts at 16 and
    // puts the second at 64.3.
    const auto drawPart = [&](const std::string& text, const Color& colour) {
        const QString shown = QString::fromStdString(text);
        const double width = metrics.horizontalAdvance(shown);
        painter.setPen(toQColor(colour));
        painter.drawText(QRectF(x, 0, width + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        x += width + kSpacing;
    };
    drawPart(parts.fps, stats_.fpsColor());
    if (!parts.cpu.empty())
        drawPart(parts.cpu, stats_.cpuColor());
}

}  // namespace lumetra
