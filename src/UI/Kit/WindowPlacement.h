#pragma once

#include "Platform/Image/Geometry.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace lumetra {

// Where a window saved in an earlier run comes back: its frame kept as saved when it still lies
// on a screen, otherwise moved and shrunk onto the screen it overlapped most (the first screen
// when it overlaps none). Screens are their available areas, in desktop points, y down.
namespace WindowPlacement {

// The saved frame on the screens that exist now, no smaller than minimum unless the screen is;
// none without screens or for an empty frame.
std::optional<Rect> clamped(const Rect& saved, const std::vector<Rect>& screens, Size minimum);
// A frame of that size centred on the screen, shrunk to fit it.
Rect centred(Size size, const Rect& screen);
// The screen that holds most of the frame; none when it overlaps none.
std::optional<Rect> screenHolding(const Rect& frame, const std::vector<Rect>& screens);

// A frame as the defaults keep it: {"x", "y", "width", "height"}.
nlohmann::json toJSON(const Rect& frame);
// None unless all four are finite numbers and the size is positive.
std::optional<Rect> fromJSON(const nlohmann::json& value);

}  // namespace WindowPlacement

}  // namespace lumetra
