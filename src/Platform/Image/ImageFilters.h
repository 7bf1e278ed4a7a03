#pragma once

// The image layer's built-in filters beyond blur and masks, under the design's filter names.
// Each builds a lazy step like the members of Image; none does GPU work until rendered. A
// parameter that is not a finite number gives the input back unchanged.

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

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

}  // namespace ImageFilters

}  // namespace lumetra
