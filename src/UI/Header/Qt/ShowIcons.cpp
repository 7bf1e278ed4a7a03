/*
 * Draws a named symbol into a rectangle in one colour, from two sources. Names built in here
 * become vector paths: a helper builds the shape in the 24-unit box, path() flattens it and maps
 * it into the bounds, and draw() fills it. For other names, draw() turns to an SVG found through
 * the resource bundles, whose parsed renderers stay in a map shared by all calls. A built-in name
 * therefore wins over an SVG of the same name.
 */
#include "UI/Header/Qt/ShowIcons.h"

#include "Platform/Runtime/Log.h"

#include <QImage>
#include <QPainterPathStroker>
#include <QSvgRenderer>
#include <QTransform>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>

namespace lumetra {

namespace {

// Each symbol is drawn in a 24 × 24 box, then scaled into the bounds keeping its aspect.
constexpr double kBox = 24;

// Turns a line into the closed outline of its stroke, since the symbols are filled and never
// stroked by the painter. Half the width falls on each side of the line, and the round caps add
// that half beyond each open end.
QPainterPath stroked(const QPainterPath& line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

// Bars at x 5 to 10 and 14 to 19 are mirrored about the box's centre, x 12.
QPainterPath pause() {
    QPainterPath p;
    p.addRoundedRect(QRectF(5, 3, 5, 18), 1.5, 1.5);
    p.addRoundedRect(QRectF(14, 3, 5, 18), 1.5, 1.5);
    return p;
}

// The triangle spans x 6 to 20, so its middle sits at 13, one unit right of the box's centre.
QPainterPath play() {
    QPainterPath p;
    p.moveTo(6, 3);
    p.lineTo(20, 12);
    p.lineTo(6, 21);
    p.closeSubpath();
    return p;
}

// The bite is centred up and right of the disc, at (16.5, 7.5) against (12, 12), which leaves a
// crescent thickest at the lower left.
QPainterPath moon() {
    QPainterPath disc;
    disc.addEllipse(QRectF(3, 3, 18, 18));
    QPainterPath bite;
    bite.addEllipse(QRectF(9, 0, 15, 15));
    return disc.subtracted(bite);
}

// Radii 10, 8 and 5 give a ring 2 thick and a clear gap of 3 around the dot. The inner disc has to
// be cut before the dot is added, or the cut would remove the dot too.
QPainterPath recordCircle() {
    QPainterPath ring;
    ring.addEllipse(QRectF(2, 2, 20, 20));
    QPainterPath inner;
    inner.addEllipse(QRectF(4, 4, 16, 16));
    QPainterPath dot;
    dot.addEllipse(QRectF(7, 7, 10, 10));
    return ring.subtracted(inner).united(dot);
}

QPainterPath stop() {
    QPainterPath p;
    p.addRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
    return p;
}

// Six arms, 60 degrees apart, are collected as bare lines and stroked together at the end. An arm
// is 10 long and the round cap adds 1, so the ink reaches 11 from the centre and stays inside the
// box.
QPainterPath snowflake() {
    QPainterPath lines;
    const QPointF centre(12, 12);
    for (int arm = 0; arm < 6; ++arm) {
        const double angle = arm * std::numbers::pi / 3;
        const QPointF direction(std::cos(angle), std::sin(angle));
        const QPointF tip = centre + direction * 10;
        lines.moveTo(centre);
        lines.lineTo(tip);
        // Two barbs two thirds out along each arm.
        const QPointF fork = centre + direction * 6.5;
        for (double side : {-1.0, 1.0}) {
            const double barb = angle + side * std::numbers::pi / 4;
            lines.moveTo(fork);
            lines.lineTo(fork + QPointF(std::cos(barb), std::sin(barb)) * 3.5);
        }
    }
    return stroked(lines, 2);
}

// Shares its outer edge with checkmarkSquare(), so swapping one for the other does not shift the
// box.
QPainterPath square() {
    QPainterPath outer;
    outer.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(5, 5, 14, 14), 2.5, 2.5);
    return outer.subtracted(inner);
}

// The tick is cut out of the filled box, so whatever lies behind the symbol shows through it.
QPainterPath checkmarkSquare() {
    QPainterPath box;
    box.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath tick;
    tick.moveTo(7.5, 12.5);
    tick.lineTo(10.5, 15.5);
    tick.lineTo(16.5, 8.5);
    return box.subtracted(stroked(tick, 2.4));
}

// A ring with an "i": its dot and its stem.
QPainterPath infoCircle() {
    // The stroke straddles radius 9, so the ring covers 7.9 to 10.1 from the centre, and the
    // letter, from y 5.8 to 18, stays clear of it.
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 9, 9);
    QPainterPath letter;
    letter.addEllipse(QPointF(12, 7.4), 1.6, 1.6);
    letter.addRoundedRect(QRectF(10.7, 10.2, 2.6, 7.8), 1.3, 1.3);
    return stroked(circle, 2.2).united(letter);
}

}  // namespace

std::optional<QPainterPath> ShowIcons::path(std::string_view name, const QRectF& bounds) {
    QPainterPath symbol;
    if (name == "pause.fill") {
        symbol = pause();
    } else if (name == "play.fill") {
        symbol = play();
    } else if (name == "moon.fill") {
        symbol = moon();
    } else if (name == "record.circle.fill") {
        symbol = recordCircle();
    } else if (name == "stop.fill") {
        symbol = stop();
    } else if (name == "snowflake") {
        symbol = snowflake();
    } else if (name == "checkmark.square.fill") {
        symbol = checkmarkSquare();
    } else if (name == "square") {
        symbol = square();
    } else if (name == "info.circle") {
        symbol = infoCircle();
    } else {
        return std::nullopt;
    }
    // One outline without overlaps under the even-odd rule: strokes that cross stay filled and
    // the holes cut by subtraction (a box's inside, a tick) stay open.
    symbol = symbol.simplified();
    // The shorter side decides the scale and the longer one is centred. Bounds of 48 × 30 give 30
    // / 24 = 1.25, a side of 30 and a left offset of 9.
    const double scale = std::min(bounds.width(), bounds.height()) / kBox;
    const double side = kBox * scale;
    QTransform fit;
    // QTransform applies the last call first: points are scaled, then moved. With the calls
    // swapped, the offset would be scaled as well.
    fit.translate(bounds.x() + (bounds.width() - side) / 2,
                  bounds.y() + (bounds.height() - side) / 2);
    fit.scale(scale, scale);
    return fit.map(symbol);
}

// Returns false, with nothing painted, when the name is neither built in nor a valid SVG.
bool ShowIcons::draw(QPainter& painter, std::string_view name, const QRectF& bounds,
                     const QColor& tint, const std::vector<ResourceBundle>& bundles) {
    if (auto painted = path(name, bounds)) {
        painter.fillPath(*painted, tint);
        return true;
    }
    // Keyed by name alone, so the bundles given at a name's first look-up decide its image from
    // then on. The map has no lock, so calls must not overlap on several threads. std::less<> lets
    // find() take the string_view without making a string.
    static std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        std::unique_ptr<QSvgRenderer> renderer;
        if (const auto file = AppResources::locate(bundles, name, "svg", "Symbols")) {
            renderer = std::make_unique<QSvgRenderer>(QString::fromStdString(file->string()));
        }
        // A failure is stored as a null renderer, so a missing symbol is looked up and logged once
        // and not at each repaint.
        if (!renderer || !renderer->isValid()) {
            Log::diagnostics.error("[UI] no symbol named {}", name);
            renderer.reset();
        }
        found = renderers.emplace(std::string(name), std::move(renderer)).first;
    }
    if (!found->second) {
        return false;
    }
    // Rendered at the device's scale, then tinted through its own alpha.
    const double scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The floor of 1 keeps an empty view box from dividing by zero.
    const QSizeF viewBox = found->second->viewBoxF().size();
    const double fit = std::min(bounds.width() / std::max(1.0, viewBox.width()),
                                bounds.height() / std::max(1.0, viewBox.height()));
    const QSizeF size(viewBox.width() * fit, viewBox.height() * fit);
    // Sized in device pixels, at least 1 × 1 because a QImage without pixels cannot be painted on.
    // A 24-unit view box in 16 × 16 bounds at scale 2 gives a 32 × 32 image.
    QImage image((size * scale).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    // Has to precede the painter below, which then works in logical units and fills the whole
    // image.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the image is drawn. SourceIn keeps the tint only
        // where the symbol left alpha, so the SVG's own colours are lost.
        QPainter symbol(&image);
        found->second->render(&symbol, QRectF(QPointF(0, 0), size));
        symbol.setCompositionMode(QPainter::CompositionMode_SourceIn);
        symbol.fillRect(QRectF(QPointF(0, 0), size), tint);
    }
    painter.drawImage(QPointF(bounds.x() + (bounds.width() - size.width()) / 2,
                              bounds.y() + (bounds.height() - size.height()) / 2),
                      image);
    return true;
}

}  // namespace lumetra
