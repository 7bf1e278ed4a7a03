/*
 * Fits window frames onto the screens passed in and converts frames to and from JSON. A frame read
 * by fromJSON has finite parts and a real size, so it can go on to clamped, which picks a screen
 * through screenHolding and shrinks the frame before shifting it. Nothing is kept between calls.
 */
#include "UI/Kit/WindowPlacement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Both sides are tested before multiplying, since two negative gaps would give a positive area for
// rectangles that lie apart diagonally.
double overlapArea(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The start of a span of length inside [low, low + room], kept where it was when it fits.
double within(double start, double length, double low, double room) {
    // The max with 0 keeps the upper bound from falling below low, which std::clamp does not
    // allow. Start 900, length 300, low 0 and room 1000 give 700.
    return std::clamp(start, low, low + std::max(0.0, room - length));
}

}  // namespace

std::optional<Rect> WindowPlacement::screenHolding(const Rect& frame,
                                                   const std::vector<Rect>& screens) {
    std::optional<Rect> best;
    double most = 0;
    for (const Rect& screen : screens) {
        // Strictly greater, so a screen that merely touches the frame is not chosen, and of equal
        // overlaps the earliest stays.
        if (const double area = overlapArea(frame, screen); area > most) {
            most = area;
            best = screen;
        }
    }
    return best;
}

std::optional<Rect> WindowPlacement::clamped(const Rect& saved, const std::vector<Rect>& screens,
                                             Size minimum) {
    if (screens.empty() || saved.isEmpty()) {
        return std::nullopt;
    }
    // Growing comes before the containment test, so a frame that fits only at its smaller saved
    // size gets moved.
    const Rect grown{saved.x, saved.y, std::max(saved.width, minimum.width),
                     std::max(saved.height, minimum.height)};
    for (const Rect& screen : screens) {
        if (screen.contains(grown)) {
            return grown;
        }
    }
    const Rect screen = screenHolding(grown, screens).value_or(screens.front());
    const double width = std::min(grown.width, screen.width);
    const double height = std::min(grown.height, screen.height);
    return Rect{within(grown.x, width, screen.x, screen.width),
                within(grown.y, height, screen.y, screen.height), width, height};
}

Rect WindowPlacement::centred(Size size, const Rect& screen) {
    const double width = std::min(size.width, screen.width);
    const double height = std::min(size.height, screen.height);
    return {std::round(screen.x + (screen.width - width) / 2),
            std::round(screen.y + (screen.height - height) / 2), width, height};
}

nlohmann::json WindowPlacement::toJSON(const Rect& frame) {
    return {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

std::optional<Rect> WindowPlacement::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    double parts[4];
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = value.find(names[i]);
        if (found == value.end() || !found->is_number()) {
            return std::nullopt;
        }
        parts[i] = found->get<double>();
        // A json number can hold NaN or infinity, and either would spoil the clamping arithmetic.
        if (!std::isfinite(parts[i])) {
            return std::nullopt;
        }
    }
    const Rect frame{parts[0], parts[1], parts[2], parts[3]};
    if (frame.isEmpty()) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace lumetra
