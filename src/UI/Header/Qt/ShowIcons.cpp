#include "UI/Header/Qt/ShowIcons.h"

#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace lumetra {

namespace {

// Each symbol is drawn in a 24 × 24 box, then scaled into the bounds keeping its aspect.
constexpr double kBox = 24;

QPainterPath stroked(const QPainterPath& line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath pause() {
    QPainterPath p;
    p.addRoundedRect(QRectF(5, 3, 5, 18), 1.5, 1.5);
    p.addRoundedRect(QRectF(14, 3, 5, 18), 1.5, 1.5);
    return p;
}

QPainterPath play() {
    QPainterPath p;
    p.moveTo(6, 3);
    p.lineTo(20, 12);
    p.lineTo(6, 21);
    p.closeSubpath();
    return p;
}

QPainterPath moon() {
    QPainterPath disc;
    disc.addEllipse(QRectF(3, 3, 18, 18));
    QPainterPath bite;
    bite.addEllipse(QRectF(9, 0, 15, 15));
    return disc.subtracted(bite);
}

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

QPainterPath square() {
    QPainterPath outer;
    outer.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(5, 5, 14, 14), 2.5, 2.5);
    return outer.subtracted(inner);
}

QPainterPath checkmarkSquare() {
    QPainterPath box;
    box.addRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath tick;
    tick.moveTo(7.5, 12.5);
    tick.lineTo(10.5, 15.5);
    tick.lineTo(16.5, 8.5);
    return box.subtracted(stroked(tick, 2.4));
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
    } else {
        return std::nullopt;
    }
    symbol.setFillRule(Qt::WindingFill);
    const double scale = std::min(bounds.width(), bounds.height()) / kBox;
    const double side = kBox * scale;
    QTransform fit;
    fit.translate(bounds.x() + (bounds.width() - side) / 2,
                  bounds.y() + (bounds.height() - side) / 2);
    fit.scale(scale, scale);
    return fit.map(symbol);
}

}  // namespace lumetra
