#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"
#include "Visualizers/PaletteTint.h"

#include <memory>

namespace lumetra {

// The camera picture redrawn as a raster of thin horizontal traces, like an oscilloscope's scan
// lines: each row band carries one glowing line bent by the brightness under it, thickened by
// the beat, the low audio band and the picture's edges, pushed sideways by a moving harmonic and
// noise; contour bands, a hairline and grain complete it, and the layer can be tinted with a
// concert palette. Nothing is kept between frames. Main thread, except setup
// (ComputeVisualizer).
class AThousandLinesVisualizer final : public ComputeVisualizer {
public:
    // Installs the palette kernel's warm-up step.
    AThousandLinesVisualizer();

    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    // The base's layer, graded with the palette when its amount is above 0.001.
    std::optional<Image> render(const VisualizerFrame& frame) override;

    struct Uniforms {
        Float2 frameSize;
        float time, beatPulse, lineSpacing, baseThickness, beatThickness, scanDisplacement,
            oscilloscopeAmount, edgeGain, luminanceGain, contourGain, contourDensity, noiseAmount,
            brightness, opacity, invert, low, mid, high, unit, _pad0;
    };

private:
    PixelUnitValue lineSpacingValue{8};
    PixelUnitValue baseThicknessValue{0.9};
    double beatThickness = 2.4;
    PixelUnitValue scanDisplacementValue{34};
    double oscilloscopeAmount = 0.95;
    double edgeGain = 3.2;
    double luminanceGain = 1.0;
    double contourGain = 1.8;
    double contourDensity = 7;
    double noiseAmount = 0.45;
    double brightness = 1.35;
    double opacity = 0.9;
    double invert = 0;
    static constexpr PaletteTint paletteDefaults{5, 0, 0.6, 1.08};
    PaletteTint palette = paletteDefaults;

    std::shared_ptr<Texture> sourceTexture;
    std::unique_ptr<ShaderProgram> renderPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
};

}  // namespace lumetra
