/*
 * Grades the picture beneath over the whole frame extent, with the palette kernel's warm-up
 * arranged at construction.
 */
#include "Visualizers/PaletteGradeVisualizer.h"

namespace lumetra {

PaletteGradeVisualizer::PaletteGradeVisualizer() {
    ConcertPalettes::installWarmUpStep();
}

std::optional<Image> PaletteGradeVisualizer::render(const VisualizerFrame& frame) {
    return grade.apply(frame.upstream, frame.extent);
}

}  // namespace lumetra
