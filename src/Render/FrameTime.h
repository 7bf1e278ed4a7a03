#pragma once

namespace lumetra::FrameTime {

// A frame interval fit to use: not finite counts as 1/60 s, at or below 0 as 0, above 0.25 s as
// 0.25 s. Pure; any thread.
double sanitizedInterval(double dt);

// The smoothing weight for a frame of dt seconds, given the weight alpha meant for frames of
// referenceInterval seconds. In [0, 1].
double emaAlpha(double alpha, double referenceInterval, double dt);
// The same for an interval the caller has already limited.
double emaAlphaForInterval(double alpha, double referenceInterval, double interval);

// The interpolation factor for a frame of dt seconds, given perFrame meant for 60 frames a
// second. In [0, 1].
double lerpFactor(double perFrame, double dt);

}  // namespace lumetra::FrameTime
