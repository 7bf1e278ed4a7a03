#pragma once

#include "Platform/Image/Image.h"
#include "Styles/Tunable.h"
#include "Visualizers/VisualizerBlend.h"
#include "Visualizers/VisualizerFrame.h"

#include <optional>

namespace lumetra {

// A look that renders a layer, composited over the picture with its blend mode. Main thread,
// in the pipeline's composition.
class Visualizer : public Tunable {
public:
    virtual VisualizerBlend blend() const = 0;
    // The layer, or none when there is nothing to draw this frame (the picture stays).
    virtual std::optional<Image> render(const VisualizerFrame& frame) = 0;
};

}  // namespace lumetra
