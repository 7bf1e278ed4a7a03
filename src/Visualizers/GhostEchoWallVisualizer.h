#pragma once

#include "Concurrency/LockedState.h"
#include "Render/TickAccumulator.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"
#include "Visualizers/PaletteTint.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// The camera picture as a wall of glowing afterimages: the bright outlines of the live picture
// over five staggered echoes of a snapshot retaken every few tenths of a second, fed into a
// decaying memory that drifts with a moving wave; on the beat the border and the hottest parts
// burn warm, a grain flickers over it, and the layer can be tinted with a concert palette. Fixed
// 1/60 s ticks. Main thread, except setup and the clear request (any thread).
class GhostEchoWallVisualizer final : public ComputeVisualizer {
public:
    // Installs the palette kernel's warm-up step.
    GhostEchoWallVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;
    // The base's layer, tinted with the palette when its amount is above 0.001.
    std::optional<Image> render(const VisualizerFrame& frame) override;

    // The newest state and the camera snapshot, none before the first frame.
    const std::shared_ptr<Texture>& newestState() const { return stateA; }
    const std::shared_ptr<Texture>& snapshot() const { return frozenTexture; }

    struct Uniforms {
        Float2 frameSize;
        float time, dt, beatPulse, threshold, softness, displacement, verticalDrift, decay,
            currentMix, frozenMix, afterimageGain, beatBurn, burnWidth, grain, brightness, opacity,
            presentOnly, _pad0;
    };

private:
    double captureInterval = 0.42;
    double threshold = 0.58;
    double softness = 0.1;
    PixelUnitValue displacementValue{38};
    double verticalDrift = -16;
    double decay = 0.88;
    double currentMix = 0.65;
    double frozenMix = 0.95;
    double afterimageGain = 1.1;
    double beatBurn = 1.2;
    double burnWidth = 0.08;
    double grain = 0.3;
    double brightness = 1.25;
    double opacity = 0.95;
    static constexpr PaletteTint paletteDefaults{11, 0, 0.6, 1.08};
    PaletteTint palette = paletteDefaults;
    LockedState<bool> clearPending{false};

    std::shared_ptr<Texture> cameraTexture;
    std::shared_ptr<Texture> frozenTexture;
    std::shared_ptr<Texture> stateA;
    std::shared_ptr<Texture> stateB;
    std::unique_ptr<ShaderProgram> stepPipeline;
    std::unique_ptr<ShaderProgram> clearPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    double captureTimer = 0;
    bool frozenReady = false;
    bool statesNeedClear = true;
    TickAccumulator tickAccumulator{1.0 / 60.0, 4, 1.0 / 60.0};
    std::int64_t simulationTicksRun = 0;
};

}  // namespace lumetra
