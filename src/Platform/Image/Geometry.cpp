/*
 * Does rectangle and affine arithmetic on doubles. Infinite and empty rectangles are sorted out by
 * early returns ahead of any edge arithmetic, so an infinite one passes through insets, rounding
 * and transforms unchanged.
 */
#include "Platform/Image/Geometry.h"

#include <algorithm>

namespace lumetra {

Rect Rect::intersection(const Rect& other) const {
    if (isInfinite()) {
        return other;
    }
    if (other.isInfinite()) {
        return *this;
    }
    double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // Rectangles that only touch, such as 0 to 4 and 4 to 8, share no area and give the zero
    // rectangle.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return fromEdges(x0, y0, x1, y1);
}

Rect Rect::unionWith(const Rect& other) const {
    // An empty rectangle is skipped so that its position cannot stretch the union.
    if (isEmpty()) {
        return other;
    }
    if (other.isEmpty()) {
        return *this;
    }
    if (isInfinite() || other.isInfinite()) {
        return infinite();
    }
    return fromEdges(std::min(minX(), other.minX()), std::min(minY(), other.minY()),
                     std::max(maxX(), other.maxX()), std::max(maxY(), other.maxY()));
}

bool Rect::contains(const Rect& other) const {
    if (isInfinite()) {
        return true;
    }
    if (other.isEmpty()) {
        return true;
    }
    return other.minX() >= minX() && other.minY() >= minY() && other.maxX() <= maxX() &&
           other.maxY() <= maxY();
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isInfinite() || isEmpty()) {
        return *this;
    }
    // Negative insets grow the rectangle. An inset of 6 on a width of 10 leaves -2, which becomes
    // the zero rectangle.
    Rect r{x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    return r.isEmpty() ? Rect{} : r;
}

Rect Rect::integral() const {
    if (isInfinite() || isEmpty()) {
        return *this;
    }
    // A tolerance keeps edges that are whole up to rounding noise from growing a pixel.
    constexpr double eps = 1e-6;
    return fromEdges(std::floor(minX() + eps), std::floor(minY() + eps), std::ceil(maxX() - eps),
                     std::ceil(maxY() - eps));
}

AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::inverted() const {
    double det = a * d - b * c;
    // Same threshold as isInvertible: at or below it the transform comes back unchanged, so the
    // result is an inverse only when isInvertible holds.
    if (std::abs(det) <= 1e-12) {
        return *this;
    }
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isInfinite() || r.isEmpty()) {
        return r;
    }
    // A rotation can bring any corner to an edge, so all four count: a quarter turn takes (0, 0,
    // 4, 2) to x -2 to 0, y 0 to 4.
    Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect::fromEdges(x0, y0, x1, y1);
}

}  // namespace lumetra
