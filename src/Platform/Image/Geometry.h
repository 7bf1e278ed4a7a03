#pragma once

#include <cmath>
#include <limits>

namespace lumetra {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle in pixels, origin bottom-left. The infinite rectangle stands for generators and
// clamped images; an empty rectangle has no area.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect infinite() {
        constexpr double big = std::numeric_limits<double>::max() / 4;
        return {-big / 2, -big / 2, big, big};
    }
    static Rect fromEdges(double minX, double minY, double maxX, double maxY) {
        return {minX, minY, maxX - minX, maxY - minY};
    }

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool isInfinite() const { return width >= infinite().width; }

    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    bool contains(const Rect& other) const;
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    Rect insetBy(double dx, double dy) const;
    // The smallest rectangle with whole-pixel edges that holds this one.
    Rect integral() const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in the bottom-left coordinate system.
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }

    // This transform followed by next.
    AffineTransform then(const AffineTransform& next) const;
    AffineTransform inverted() const;
    bool isInvertible() const { return std::abs(a * d - b * c) > 1e-12; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace lumetra
