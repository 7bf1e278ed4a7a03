#pragma once

// The image layer's built-in filters beyond blur and masks, under the design's filter names.
// Each builds a lazy step like the members of Image; none does GPU work until rendered. A
// parameter that is not a finite number gives the input back unchanged.

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <array>
#include <optional>

namespace lumetra {

// "CIColorControls", on straight colour in this fixed order: saturation about the Rec. 709
// luma, then contrast about 0.5, then brightness added; the result is clamped to 0…1 and keeps
// the alpha.
struct ColorControls {
    double saturation = 1;
    double brightness = 0;
    double contrast = 1;

    friend bool operator==(const ColorControls&, const ColorControls&) = default;
};

// A white point given as a colour temperature in kelvin and a tint: the point of the Planckian
// locus at that temperature, moved across the locus (in CIE 1960 uv) by tint / 3000 toward
// green. Positive tints are greener white points.
struct TemperatureAndTint {
    double temperature = 6500;
    double tint = 0;

    friend bool operator==(const TemperatureAndTint&, const TemperatureAndTint&) = default;
};

// "CITemperatureAndTint": what the picture shows as the neutral white becomes the target's.
struct WhiteBalanceShift {
    TemperatureAndTint neutral;
    TemperatureAndTint targetNeutral;
};

class ColorCubeTable;

namespace ImageFilters {

Image colorControls(const Image& image, const ColorControls& controls);
// "CIColorInvert": 1 − straight colour, alpha kept. A colour matrix: it costs no pass of its own.
Image colorInvert(const Image& image);
// "CISepiaTone": the standard sepia matrix (clamped to 0…1) mixed in by intensity.
Image sepiaTone(const Image& image, double intensity);
// "CIColorPosterize": each straight channel to `levels` evenly spaced values from 0 to 1
// (levels rounded, at least 2).
Image colorPosterize(const Image& image, double levels);
// "CIThermal": a fixed false-colour ramp over the luma, cold (navy) to hot (pale yellow).
Image thermal(const Image& image);
// "CIEdges": Sobel gradient magnitude per channel (per pixel) × intensity, opaque, on black.
Image edges(const Image& image, double intensity);
// "CIBloom": the picture plus intensity × its Gaussian blur of standard deviation radius,
// limited to 1; the extent grows with the blur.
Image bloom(const Image& image, double radius, double intensity);
// "CIDotScreen": white dots on a grid of `width`-pixel cells turned by angle (radians) about
// center; a dot covers the share of its cell that the luma gives, its edge as hard as
// sharpness (0 soft to 1 hard) says; alpha kept.
Image dotScreen(const Image& image, Point center, double angle, double width, double sharpness);
// "CIKaleidoscope": count wedges about center from angle, each the sector of π / count from
// angle and its mirror image; reads are clamped to the image's extent, which the result keeps.
// A count below 1 gives the image back.
Image kaleidoscope(const Image& image, int count, Point center, double angle = 0);
// "CIMotionBlur": the mean along the direction angle (radians) over radius pixels each way;
// the extent grows by the reach.
Image motionBlur(const Image& image, double radius, double angle);
// "CIAreaAverage": the mean of the image's four premultiplied channels over the whole pixels of
// extent, as a 1 × 1 image at the extent's origin. Exact (not sampled): reduction passes of
// 8 × 8 blocks down to one pixel, a pass per factor of 8 of the longer side. Empty for an
// empty or infinite extent.
Image areaAverage(const Image& image, const Rect& extent);

// "CIMorphologyMaximum": the per-channel maximum over a regular octagon of inradius radius
// pixels (rounded; the disc within 8 %): the maxima along the axes over radius − 2t pixels and
// along both diagonals over t = radius × (1 − 1/√2) steps, in passes of nine reads. Below half
// a pixel the image itself; the extent grows by the radius.
Image morphologyMaximum(const Image& image, double radius);
// The axis and diagonal reaches the maximum uses for a radius: (axis pixels, diagonal steps).
std::array<int, 2> morphologyMaximumReaches(double radius);

// "CIColorCubeWithColorSpace" on the display values our images hold: the table looked up
// trilinearly on straight colour (clamped to 0…1), its colour premultiplied by table alpha ×
// input alpha; so table alpha 0 leaves whatever lies beneath untouched. A table that holds
// nothing gives the image back.
Image colorCube(const Image& image, const ColorCubeTable& table);

// "CIExposureAdjust": straight colour decoded from sRGB to linear light, × 2^ev, encoded again
// and clamped to 0…1; alpha kept.
Image exposureAdjust(const Image& image, double ev);
// "CITemperatureAndTint": per-channel gains in linear light (sRGB primaries) that take the
// neutral's white point to the target's, scaled so that a grey keeps its luminance; clamped to
// 0…1, alpha kept. Raising the neutral temperature warms the picture; a positive neutral tint
// adds magenta.
Image temperatureAndTint(const Image& image, const WhiteBalanceShift& shift);
// Those gains (red, green, blue); (1, 1, 1) when any value is not finite.
std::array<double, 3> whiteBalanceGains(const WhiteBalanceShift& shift);
// Linear sRGB of a white point, luminance 1.
std::array<double, 3> whitePointRGB(const TemperatureAndTint& white);
// Exposure, white balance and colour controls in that order, each exactly as its filter above,
// in one pass; a step given as none is left out. All three none: the image itself.
Image gradedInOnePass(const Image& image, std::optional<double> exposureEV,
                      std::optional<WhiteBalanceShift> whiteBalance,
                      std::optional<ColorControls> controls);

}  // namespace ImageFilters

}  // namespace lumetra
