#pragma once

// The kernels behind the built-in generators and filters. Each is compiled once per process.
// Adding a filter: a kernel here (or in the look's own file) and a function that applies it.

#include "Platform/Image/ImageKernel.h"

namespace lumetra::BuiltinKernels {

const ImageKernel& randomNoise();
const ImageKernel& smoothLinearGradient();
const ImageKernel& gaussianGradient();
// One direction of the separable Gaussian blur reaching `reach` pixels each way (1 to
// maxBlurReach), with the weights of pixels 0 to reach given (normalised) in three vec4s.
inline constexpr int maxBlurReach = 9;
const ImageKernel& gaussianBlur1D(int reach);
const ImageKernel& halfSize();
const ImageKernel& blendWithMask();
const ImageKernel& dissolve();

// The filters of ImageFilters.h; each works on straight colour unless its comment says not.
const ImageKernel& colorControls();
const ImageKernel& sepiaTone();
const ImageKernel& colorPosterize();
const ImageKernel& thermal();
const ImageKernel& edges();
// The picture plus its blur scaled by an intensity, limited to 1 (premultiplied).
const ImageKernel& bloomCombine();
const ImageKernel& dotScreen();
const ImageKernel& kaleidoscope();
// The mean of `taps` samples (one of motionBlurTaps) spaced by step, centred on the pixel.
inline constexpr int motionBlurTaps[] = {5, 9, 17, 33};
const ImageKernel& motionBlur(int taps);
// One reduction step of the area average: the sum of the areaReduceBlock × areaReduceBlock
// block of pixels that the output pixel stands for (read from origin on, transparent outside
// the input) × scale.
inline constexpr int areaReduceBlock = 8;
const ImageKernel& areaReduce();

// The per-channel maximum of the pixel and the pixels ±offsets steps away along step (four
// whole-pixel offsets; a repeated offset costs a read and changes nothing).
const ImageKernel& morphologyMaximum1D();
// A 3D colour table of dimension d held as a d × d² texture (red along the row, then green, then
// blue in blocks of d rows), looked up trilinearly on straight colour; the result is the table's
// colour premultiplied by table alpha × input alpha.
const ImageKernel& colorCube();
// On straight colour in linear light: × gainA, clamped, × gainB, clamped; then, when
// controls.w is 1, saturation controls.x, contrast controls.y and brightness controls.z as
// colorControls does.
const ImageKernel& linearGrade();

// Compiles every built-in kernel now (the shader warm-up).
void prepareAll();

}  // namespace lumetra::BuiltinKernels
