#pragma once

#include "Concurrency/PrewarmFlag.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageKernel.h"
#include "Styles/TunableParameter.h"
#include "Visualizers/ConcertPalette.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// The twelve concert palettes and the one palette grade that the palette map style, the palette
// grade layer, the stage show looks and the compute visualizers share. An index into all() is
// stable: saved looks, templates and control commands store it.
namespace ConcertPalettes {

std::span<const ConcertPalette> all();

// The compiled grade kernel "concertPaletteGrade", made on first use once per process under a
// one-time initialisation (any thread with a GL context; a racing caller waits); null when it
// failed to compile, which is final and logged once as "[ConcertPalette] Metal compile failed:
// ...". The warm-up compiles it first (installWarmUpStep).
const ImageKernel* paletteKernel();
// Set once paletteKernel() is ready.
const PrewarmFlag& prewarmFlag();

// The picture graded within extent: the palette nearest the index (clamped into the list)
// morphed toward the next one (the last wraps to the first), mixed in by amount. Returns the
// picture itself when amount is 0.001 or less, when any number is not finite, or when the
// kernel is missing. Keeps the alpha, and graded colour never exceeds it (a transparent pixel
// stays transparent black). Main thread; keeps no state.
Image apply(const Image& image, const Rect& extent, double paletteIndex, double morph,
            double amount, double contrast, double brightness);

// Installs the warm-up's first step: the palette kernel, then the image layer's built-in
// kernels, so that neither compiles on a live frame. The palette looks' factories call it.
void installWarmUpStep();

// Test seam: the kernel is made afresh, on its next use, from source (the real source when
// none). Not thread safe; call before anything grades.
void replaceKernelSourceForTesting(std::optional<std::string> source);

}  // namespace ConcertPalettes

// The five numbers of a palette grade as the looks that offer one keep them (plain fields, main
// thread).
struct PaletteGrade {
    double paletteIndex = 1;
    double morph = 0;
    double amount = 0.75;
    double contrast = 1.12;
    double brightness = 1;

    // "paletteIndex", "morph", "amount", "contrast", "brightness" over these fields, with the
    // given built-in defaults.
    std::vector<TunableParameter> parameters(const PaletteGrade& originalDefaults);
    Image apply(const Image& image, const Rect& extent) const {
        return ConcertPalettes::apply(image, extent, paletteIndex, morph, amount, contrast,
                                      brightness);
    }
};

}  // namespace lumetra
