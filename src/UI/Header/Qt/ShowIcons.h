#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string_view>

namespace lumetra {

// The few symbols the show buttons and the record picker draw, as painter paths filled in the
// content colour, looked up by their names ("pause.fill", "play.fill", "moon.fill",
// "record.circle.fill", "stop.fill", "snowflake", "checkmark.square.fill", "square").
struct ShowIcons {
    // The symbol fitted into bounds; none for an unknown name.
    static std::optional<QPainterPath> path(std::string_view name, const QRectF& bounds);
};

}  // namespace lumetra
