#pragma once

#include "Resources/AppResources.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

// The kit's symbols, by the design's names. Nine are painter paths ("pause.fill",
// "play.fill", "moon.fill", "record.circle.fill", "stop.fill", "snowflake",
// "checkmark.square.fill", "square", "info.circle"); every other is an SVG of Bootstrap Icons that
// the build copies into the resource bundle as "Symbols/<name>.svg" (resources/symbols/symbols.tsv
// maps the names). Main thread.
struct ShowIcons {
    // A painted symbol fitted into bounds; none for any other name.
    static std::optional<QPainterPath> path(std::string_view name, const QRectF& bounds);
    // Draws the symbol fitted into bounds, tinted with the colour; false (and one log line per
    // name) when no symbol has that name.
    static bool draw(QPainter& painter, std::string_view name, const QRectF& bounds,
                     const QColor& tint,
                     const std::vector<ResourceBundle>& bundles = AppResources::defaultBundles());
};

}  // namespace lumetra
