#pragma once

#include "Platform/GPU/ReadbackRing.h"
#include "Platform/GPU/Texture.h"
#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/LookKernel.h"
#include "Visualizers/Visualizer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class ImageRenderer;

// One of the premium reactive scenes: a generated picture (constellations, pearls, copper
// rings, smoke, liquid rings, chosen by `mode`) in a palette of its own, pushed and lit by the
// person mask and by how much the mask moves, over a dimmed copy of the camera picture. One
// kernel, compiled once for the class, draws every scene.
//
// Mask motion: at most about 22 times a second (45 ms apart) the scene measures the mean
// difference between the frame's mask and the mask of its last sample on the GPU ("CIAreaAverage"
// of the difference into a 1 × 1 texture of one of its three slots, copied into a pixel-pack
// buffer inside a command buffer labelled "premium-motion") and reads the byte in that buffer's
// completed handler, which the command queue runs on the main queue once the fence has
// signalled. Nothing waits for the GPU: each frame uses the last finished value.
//
// Main thread, except prewarm().
class PremiumReactiveSceneVisualizer final : public Visualizer, public ShaderPrewarmable {
public:
    struct Scene {
        std::string id;
        std::string name;
        PerformanceCost cost = PerformanceCost::medium;
        int mode = 0;
        double defaultPalette = 0;
        bool listed = true;
    };

    // The class's kernel, logged as "[PremiumReactiveScenes] Metal compile failed: …" once.
    static std::shared_ptr<LookKernel> sharedKernel();

    // A scene drawn with `kernel` (the class's unless a test gives another).
    explicit PremiumReactiveSceneVisualizer(Scene scene,
                                            std::shared_ptr<LookKernel> kernel = sharedKernel());
    ~PremiumReactiveSceneVisualizer() override;

    std::string_view id() const override { return scene_.id; }
    std::string_view name() const override { return scene_.name; }
    bool isVisibleInLibrary() const override { return scene_.listed; }
    bool usesPersonMask() const override { return maskInfluence > 0.001; }
    PerformanceCost performanceCost() const override { return scene_.cost; }
    std::vector<TunableParameter> parameters() override;
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    std::optional<Image> render(const VisualizerFrame& frame) override;
    void prewarm() override;

    int mode() const { return scene_.mode; }
    double defaultPalette() const { return scene_.defaultPalette; }
    // The smoothed mask motion, 0 to 1, as the next frame will use it (less its decay).
    double smoothedMaskMotion() const { return smoothedMaskMotion_; }
    std::size_t motionSlotCount() const { return motionSlots_.size(); }
    std::size_t motionSlotCursor() const { return motionSlotCursor_; }
    int motionSamplesInFlight() const;

    // The kernel's numbers, set only through the parameters; unclamped.
    double palette;
    double amount = 1.08;
    double cameraInfluence = 0.48;
    double maskInfluence = 0.2;
    double detail = 0.72;
    double motion = 0.75;
    double brightness = 1.32;

    // Samples are at least this far apart, in frame time.
    static constexpr double motionSampleSpacing = 0.045;
    // The smoothed motion's factor on every frame without a sample.
    static constexpr double motionDecay = 0.94;
    static constexpr int motionSlotLimit = 3;

private:
    struct MotionSlot {
        std::shared_ptr<Texture> texture;
        bool inFlight = false;
    };

    // The frame's mask motion after this frame's sample (started, skipped or decayed).
    double sampleMaskMotion(const VisualizerFrame& frame);
    void makeMotionSlots();
    void receive(const Readback& readback);
    // What the kernel reads as the mask of a frame without one.
    static Image blackStandIn(const Rect& extent);
    // The renderer that draws the averages into the slots, made once for the class.
    static ImageRenderer* motionContext();

    Scene scene_;
    std::shared_ptr<LookKernel> kernel_;
    std::vector<MotionSlot> motionSlots_;
    // The slots' pixel-pack buffers; destroyed with the scene, it calls nobody afterwards.
    std::unique_ptr<ReadbackRing> motionReadback_;
    std::size_t motionSlotCursor_ = 0;
    std::optional<Image> previousMask_;
    double lastMotionSampleTime_ = 0;
    double smoothedMaskMotion_ = 0;
};

}  // namespace lumetra
