#include "Visualizers/PaletteGradeVisualizer.h"

namespace lumetra {

std::shared_ptr<PaletteGradeVisualizer> PaletteGradeVisualizer::make() {
    ConcertPalettes::installWarmUpStep();
    return std::make_shared<PaletteGradeVisualizer>();
}

std::optional<Image> PaletteGradeVisualizer::render(const VisualizerFrame& frame) {
    return grade.apply(frame.upstream, frame.extent);
}

}  // namespace lumetra
