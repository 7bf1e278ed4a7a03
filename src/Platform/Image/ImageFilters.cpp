/*
 * Checks filter parameters, settles each output extent and input region, and hands the per-pixel
 * arithmetic to a kernel from BuiltinKernels or to a colour matrix. Filters that read one picture
 * only under the written pixel go through pointwise and keep the extent; those that read further
 * pass a margin or a region function. Large maxima and area means are chains of small passes, each
 * reading the result of the one before. White balance is worked out on the CPU in double precision
 * and reaches the shader as three gains.
 */
#include "Platform/Image/ImageFilters.h"

#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ColorCubeTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace lumetra::ImageFilters {

namespace {

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A kernel that reads its one input only under the pixel it writes.
Image pointwise(const ImageKernel& kernel, const Image& image, std::vector<KernelArgument> rest) {
    // Nothing is built for an empty image, so callers that go through here need no such check of
    // their own.
    if (image.isEmpty()) {
        return image;
    }
    // Arguments are matched to the kernel function's parameters by position: the image first, then
    // rest in the caller's order.
    std::vector<KernelArgument> arguments{image};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return kernel.apply(image.extent(), std::move(arguments));
}

// A negative inset moves the edges outward: 10 × 10 grown by 2 and 0 becomes 14 × 10. An infinite
// rectangle has no edges to move.
Rect grown(const Rect& r, double dx, double dy) {
    return r.isInfinite() ? r : r.insetBy(-dx, -dy);
}

}  // namespace

Image colorControls(const Image& image, const ColorControls& c) {
    if (!finite({c.saturation, c.brightness, c.contrast}) || c == ColorControls{}) {
        return image;
    }
    // The kernel takes contrast before brightness, unlike the field order of ColorControls. All
    // three are floats, so a swap would still compile.
    return pointwise(BuiltinKernels::colorControls(), image,
                     {float(c.saturation), float(c.contrast), float(c.brightness)});
}

Image colorInvert(const Image& image) {
    // Straight colour 1 − s: a colour matrix, which folds into the pass that reads the image.
    ColorMatrix invert;
    invert.r = {-1, 0, 0, 0};
    invert.g = {0, -1, 0, 0};
    invert.b = {0, 0, -1, 0};
    // Each channel becomes −1 × s + 1, so 0.25 turns into 0.75; the last bias is 0, so nothing is
    // added to alpha.
    invert.bias = {1, 1, 1, 0};
    return image.colorMatrixed(invert);
}

Image sepiaTone(const Image& image, double intensity) {
    if (!finite({intensity})) {
        return image;
    }
    return pointwise(BuiltinKernels::sepiaTone(), image, {float(intensity)});
}

Image colorPosterize(const Image& image, double levels) {
    if (!finite({levels})) {
        return image;
    }
    // Rounding comes before the lower limit: 4.6 gives 5 levels, while 1.4, 0 and negative values
    // give 2.
    return pointwise(BuiltinKernels::colorPosterize(), image,
                     {float(std::max(std::round(levels), 2.0))});
}

Image thermal(const Image& image) {
    return pointwise(BuiltinKernels::thermal(), image, {});
}

Image edges(const Image& image, double intensity) {
    if (!finite({intensity}) || image.isEmpty()) {
        return image;
    }
    // A Sobel gradient reads the neighbours of the pixel, hence the margin of 1; the extent itself
    // does not grow.
    return BuiltinKernels::edges().apply(image.extent(), {image, float(intensity)}, 1.0);
}

Image bloom(const Image& image, double radius, double intensity) {
    if (!finite({radius, intensity}) || intensity == 0 || image.isEmpty()) {
        return image;
    }
    Image glow = image.gaussianBlurred(radius);
    // The blur spreads past the picture, so the output covers both extents. The default margin of
    // 0 is enough because the blur's wider reads belong to glow's own step.
    return BuiltinKernels::bloomCombine().apply(glow.extent().unionWith(image.extent()),
                                                {image, glow, float(intensity)});
}

Image dotScreen(const Image& image, Point center, double angle, double width, double sharpness) {
    if (!finite({center.x, center.y, angle, width, sharpness}) || !(width > 0)) {
        return image;
    }
    return pointwise(
        BuiltinKernels::dotScreen(), image,
        {Vec2{float(center.x), float(center.y)}, float(angle), float(width), float(sharpness)});
}

Image kaleidoscope(const Image& image, int count, Point center, double angle) {
    if (!finite({center.x, center.y, angle}) || count < 1 || image.isEmpty()) {
        return image;
    }
    // A pixel at distance r from the centre reads at that distance: the square about the
    // centre that holds the farthest corner of the output rectangle holds every read.
    auto regionOfInterest = [center](int, const Rect& r) {
        if (r.isInfinite()) {
            return r;
        }
        double reach = 1;
        for (Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()},
                             Point{r.minX(), r.maxY()}, Point{r.maxX(), r.maxY()}}) {
            // The extra pixel leaves room for reads that fall between pixel centres. With the
            // centre at (0, 0) and an output of 30 × 40 from there, the farthest corner is 50
            // away, reach is 51 and the region runs from −51 to 51 on both axes.
            reach = std::max(reach, std::hypot(corner.x - center.x, corner.y - center.y) + 1);
        }
        return Rect{center.x - reach, center.y - reach, 2 * reach, 2 * reach};
    };
    return BuiltinKernels::kaleidoscope().apply(
        image.extent(), {image, Vec2{float(center.x), float(center.y)}, float(count), float(angle)},
        regionOfInterest);
}

Image motionBlur(const Image& image, double radius, double angle) {
    if (!finite({radius, angle}) || !(radius > 0) || image.isEmpty()) {
        return image;
    }
    // At least a tap per pixel of the path, up to 33 taps: longer paths are sampled sparser.
    int needed = int(std::min(std::ceil(2 * radius) + 1, 1000.0));
    // Takes the first listed count that is large enough, which relies on the list rising; if none
    // is, the last one stays. Radius 5 needs 11 taps, radius 100 needs 201 and gets the largest.
    // The limit of 1000 above keeps the conversion to int in range.
    int taps = BuiltinKernels::motionBlurTaps[0];
    for (int t : BuiltinKernels::motionBlurTaps) {
        taps = t;
        if (t >= needed) {
            break;
        }
    }
    // The taps span taps − 1 gaps over the whole path, so the outer two land on its ends: radius
    // 100 with 33 taps leaves 6.25 pixels between them.
    double spacing = 2 * radius / (taps - 1);
    double dx = std::cos(angle), dy = std::sin(angle);
    double reachX = std::abs(dx) * radius, reachY = std::abs(dy) * radius;
    // The tolerance keeps a direction along an axis (cos π/2 is not quite 0) from growing the
    // extent across it.
    return BuiltinKernels::motionBlur(taps).apply(
        grown(image.extent(), std::ceil(reachX - 1e-9), std::ceil(reachY - 1e-9)),
        {image, Vec2{float(dx * spacing), float(dy * spacing)}},
        [reachX, reachY](int, const Rect& r) { return grown(r, reachX + 1, reachY + 1); });
}

namespace {

// One 1-D maximum over ±reach steps of step, in passes of nine reads: each pass widens the
// covered half-length h to 4 (2h + 1) + h, the last one stopping exactly at reach.
Image maximumAlong(Image image, int reach, Vec2 step) {
    // Half-length of the window whose maximum each pixel already holds. With a reach of 0 the loop
    // is skipped and the image comes back as it is.
    int covered = 0;
    while (covered < reach) {
        const int limit = reach - covered;
        // A pixel already stands for 2 × covered + 1 pixels, so reads that far apart tile the line
        // without gaps. Reach 40 takes two passes: offsets 1, 2, 3, 4 cover 4, then 9, 18, 27, 36
        // cover 40.
        const int spacing = 2 * covered + 1;
        // Offsets beyond what is left are pulled back to it; the windows then overlap, which does
        // not alter a maximum. Reach 10 has 6 left after the first pass, so all four offsets of
        // the second are 6.
        Vec4 offsets{float(std::min(spacing, limit)), float(std::min(2 * spacing, limit)),
                     float(std::min(3 * spacing, limit)), float(std::min(4 * spacing, limit))};
        const int pass = int(offsets.w);
        const double dx = std::abs(step.x) * pass, dy = std::abs(step.y) * pass;
        image = BuiltinKernels::morphologyMaximum1D().apply(
            grown(image.extent(), dx, dy), {image, step, offsets},
            [dx, dy](int, const Rect& r) { return grown(r, dx, dy); });
        covered = std::min(covered + pass, reach);
    }
    return image;
}

}  // namespace

std::array<int, 2> morphologyMaximumReaches(double radius) {
    if (!std::isfinite(radius) || radius < 0.5) {
        return {0, 0};
    }
    const int r = int(std::min(std::round(radius), 4096.0));
    int diagonal = int(std::round(r * (1 - 1 / std::sqrt(2.0))));
    // Both diagonal passes also move along each axis, so axis + 2 × diagonal = r is what the
    // extent grows by. Radius 10 gives diagonal 3 and axis 4.
    int axis = r - 2 * diagonal;
    // Diagonal steps alone reach only every other pixel: keep at least one axis step.
    if (axis < 1 && diagonal > 0) {
        // One diagonal step is traded for two axis steps, which keeps that sum: radius 2 starts as
        // axis 0, diagonal 1 and ends as axis 2, diagonal 0.
        diagonal -= 1;
        axis += 2;
    }
    return {axis, diagonal};
}

Image morphologyMaximum(const Image& image, double radius) {
    const auto [axis, diagonal] = morphologyMaximumReaches(radius);
    if ((axis == 0 && diagonal == 0) || image.isEmpty()) {
        return image;
    }
    // Maxima along successive segments combine into the maximum over the sum of the segments: the
    // axes make a square, the diagonals widen it to an octagon. Each pass must therefore read the
    // previous result, not the original image.
    Image result = maximumAlong(image, axis, Vec2{1, 0});
    result = maximumAlong(result, axis, Vec2{0, 1});
    result = maximumAlong(result, diagonal, Vec2{1, 1});
    return maximumAlong(result, diagonal, Vec2{1, -1});
}

Image colorCube(const Image& image, const ColorCubeTable& table) {
    if (table.isEmpty() || image.isEmpty()) {
        return image;
    }
    const Image cells = table.image();
    const Rect cellsExtent = cells.extent();
    // Where the table is read depends on the picture's colour, not on the pixel's place, so input
    // 1 is needed whole for any output region.
    return BuiltinKernels::colorCube().apply(
        image.extent(), {image, cells, float(table.dimension())},
        [cellsExtent](int index, const Rect& r) { return index == 1 ? cellsExtent : r; });
}

namespace {

// CIE 1960 uv of the Planckian locus (Kim et al.'s cubic fit of its xy, 1667 K to 25000 K).
std::array<double, 2> planckianUV(double kelvin) {
    // The fit holds only in this range; temperatures outside it give the colour of the nearer end.
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    const double d = -2 * x + 12 * y + 3;
    return {4 * x / d, 6 * y / d};
}

}  // namespace

std::array<double, 3> whitePointRGB(const TemperatureAndTint& white) {
    // The tint moves the point along the locus's normal, toward green (larger v).
    const double t = std::clamp(white.temperature, 1667.0, 25000.0);
    const auto here = planckianUV(t);
    // Two points 1 % either side of t give the locus's direction. At an end of the range one of
    // them falls on t itself (25000 pairs with about 24752), so length stays above 0 for the
    // divisions below.
    const auto ahead = planckianUV(std::min(t * 1.01, 25000.0));
    const auto behind = planckianUV(std::max(t / 1.01, 1667.0));
    double du = ahead[0] - behind[0], dv = ahead[1] - behind[1];
    const double length = std::hypot(du, dv);
    double nu = -dv / length, nv = du / length;
    // A line has two normals; taking the one with rising v gives tint the same sense at every
    // temperature.
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    const double u = here[0] + white.tint / 3000 * nu;
    const double v = here[1] + white.tint / 3000 * nv;
    // Back from uv to xy, then to XYZ scaled to Y = 1, then to linear sRGB. A very warm white lies
    // outside that gamut and gets a negative blue.
    const double d = 2 * u - 8 * v + 4;
    const double x = 3 * u / d, y = 2 * v / d;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    return {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
            0.0557 * X - 0.2040 * Y + 1.0570 * Z};
}

std::array<double, 3> whiteBalanceGains(const WhiteBalanceShift& shift) {
    if (!finite({shift.neutral.temperature, shift.neutral.tint, shift.targetNeutral.temperature,
                 shift.targetNeutral.tint})) {
        return {1, 1, 1};
    }
    const auto from = whitePointRGB(shift.neutral);
    const auto to = whitePointRGB(shift.targetNeutral);
    std::array<double, 3> gains{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The floor keeps a zero or negative component of the neutral from dividing by zero or
        // flipping the gain's sign.
        gains[c] = to[c] / std::max(from[c], 1e-4);
    }
    const double luminance = 0.2126 * gains[0] + 0.7152 * gains[1] + 0.0722 * gains[2];
    // The negated comparison also refuses a NaN luminance, which a plain <= 0 would let through.
    if (!(luminance > 0) || !finite({gains[0], gains[1], gains[2]})) {
        return {1, 1, 1};
    }
    for (double& g : gains) {
        g /= luminance;
    }
    return gains;
}

Image gradedInOnePass(const Image& image, std::optional<double> exposureEV,
                      std::optional<WhiteBalanceShift> whiteBalance,
                      std::optional<ColorControls> controls) {
    if ((!exposureEV && !whiteBalance && !controls) || image.isEmpty()) {
        return image;
    }
    // One value that is not finite drops the whole grade, the other steps included. White balance
    // is not tested here: whiteBalanceGains answers such values with gains of 1, and the other
    // steps still run.
    if (exposureEV && !finite({*exposureEV})) {
        return image;
    }
    if (controls && !finite({controls->saturation, controls->brightness, controls->contrast})) {
        return image;
    }
    const float exposureGain = exposureEV ? float(std::exp2(*exposureEV)) : 1.0f;
    Vec3 balance{1, 1, 1};
    if (whiteBalance) {
        const auto g = whiteBalanceGains(*whiteBalance);
        balance = {float(g[0]), float(g[1]), float(g[2])};
    }
    // The fourth component is 1 only when controls were given, which sets a step left out apart
    // from one with neutral values.
    const Vec4 controlValues = controls
                                   ? Vec4{float(controls->saturation), float(controls->contrast),
                                          float(controls->brightness), 1}
                                   : Vec4{1, 1, 0, 0};
    return pointwise(BuiltinKernels::linearGrade(), image,
                     {Vec3{exposureGain, exposureGain, exposureGain}, balance, controlValues});
}

Image exposureAdjust(const Image& image, double ev) {
    return gradedInOnePass(image, ev, std::nullopt, std::nullopt);
}

Image temperatureAndTint(const Image& image, const WhiteBalanceShift& shift) {
    return gradedInOnePass(image, std::nullopt, shift, std::nullopt);
}

Image areaAverage(const Image& image, const Rect& extent) {
    const Rect area = extent.integral();
    if (area.isEmpty() || area.isInfinite()) {
        return {};
    }
    // Each pass sums 8 × 8 blocks (pixels outside the area read as transparent) scaled by 1/64,
    // so every intermediate stays a mean within 0…1; the last pass's scale makes the sum of
    // all of them the area's mean.
    constexpr int block = BuiltinKernels::areaReduceBlock;
    const double pixels = area.width * area.height;
    double width = area.width, height = area.height;
    Image level = image.cropped(area);
    Point origin{area.x, area.y};
    double scaleSoFar = 1;
    do {
        width = std::ceil(width / block);
        height = std::ceil(height / block);
        const bool last = width <= 1 && height <= 1;
        // The scales of all passes multiply to 1 / pixels. A 20 × 10 area shrinks to 3 × 2 at
        // 1/64, then to 1 × 1 at 64/200 = 0.32, and 1/64 × 0.32 = 1/200. A fixed 1/64 throughout
        // would count the transparent filling as pixels.
        const double scale = last ? 1 / (scaleSoFar * pixels) : 1.0 / (block * block);
        scaleSoFar *= scale;
        // The region function must capture origin by value, since the variable is reset below
        // while the step may be evaluated much later.
        level = BuiltinKernels::areaReduce().apply(
            {0, 0, width, height}, {level, Vec2{float(origin.x), float(origin.y)}, float(scale)},
            [origin](int, const Rect& r) {
                return Rect{origin.x + r.x * block, origin.y + r.y * block, r.width * block,
                            r.height * block};
            });
        // Only the first pass reads at the area's own position; every reduced level starts at (0,
        // 0).
        origin = {0, 0};
    } while (width > 1 || height > 1);
    return level.transformed(AffineTransform::translation(area.x, area.y))
        .cropped({area.x, area.y, 1, 1});
}

}  // namespace lumetra::ImageFilters
