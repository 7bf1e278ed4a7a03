#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace lumetra {

// Lightning bolts thrown from the frame's edges toward its middle: made on the processor by
// midpoint displacement with up to two branches, aged and faded, packed each frame into a
// buffer of segments drawn as glowing quads with a white core into the output texture, which
// fades by a constant factor each frame. A steady rate raised by the beat, at least one bolt
// every 2 s; a person mask pulls the end points toward the centre. Main thread, except setup
// (ComputeVisualizer).
class LightningDischargeVisualizer final : public ComputeVisualizer {
public:
    // Random draws from a generator seeded by the system.
    LightningDischargeVisualizer();
    // Random draws from a generator with this seed (tests), and at most segmentLimit segments
    // drawn a frame (the design's 4096 unless a test wants a lighter frame for a long run).
    explicit LightningDischargeVisualizer(std::uint32_t seed, int segmentLimit = maxSegments);

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskBias > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override { accumulatorReady = false; }

    static constexpr int maxSegments = 4096;

    // x0, y0, x1, y1 in pixels, row 0 at the top.
    using BoltSegment = std::array<float, 4>;
    struct Bolt {
        std::vector<BoltSegment> segments;
        double age = 0;
        double maxAge = 0;
        float brightness = 0;
        std::array<float, 3> hue{};
    };
    // The live bolts, oldest first.
    const std::vector<Bolt>& liveBolts() const { return bolts; }
    int packedSegments() const { return liveSegmentCount; }
    // The segment records drawn this frame (the first packedSegments() of them).
    const StorageBuffer* segments() const { return segmentBuffer.get(); }

    struct Segment {
        Float2 p0, p1;
        float brightness, _padA, _padB, _padC;
        Float4 _pad0;
        Float4 hue;
        float _pad1, _padD, _padE, _padF;
    };
    struct Uniforms {
        Float2 frameSize;
        float thickness, brightness;
        Float4 hue;
        float _pad0;
    };

private:
    using Point = std::array<float, 2>;

    void spawnOneBolt(const VisualizerFrame& frame, float width, float height);
    // Fills `out` with the 2^levels + 1 points from start to end.
    void midpointDisplace(Point start, Point end, int levels, float maxDisp,
                          std::vector<Point>& out);
    static void pathToSegments(const std::vector<Point>& path, std::vector<BoltSegment>& out);
    void ageAndExpireBolts(double dt);
    int packSegmentBuffer(StorageBuffer& buffer);
    // Uniform in the closed range, 24 bits of resolution.
    float randomFloat(float low, float high);
    int randomInt(int low, int high);

    double spawnRate = 0.35;
    double beatTrigger = 0.55;
    double boltLifetime = 0.4;
    double detail = 8;
    double displacement = 0.18;
    double thickness = 1.5;
    double brightness = 1.55;
    double glowR = 0.7;
    double glowG = 0.85;
    double glowB = 1.0;
    double maskBias = 0.45;
    double branchChance = 0.22;
    double decayFactor = 0.85;

    const int segmentLimit;
    std::vector<Bolt> bolts;
    double spawnAccumulator = 0;
    double secondsSinceLastBolt = 100;
    std::mt19937 rng;
    std::unique_ptr<StorageBuffer> segmentBuffer;
    std::unique_ptr<ShaderProgram> decayPipeline;
    std::unique_ptr<RenderPipeline> renderPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    std::unique_ptr<UniformBuffer> decayUniforms;
    bool accumulatorReady = false;
    Size lastExtent;
    int liveSegmentCount = 0;

    // Kept from frame to frame, so that a steady show allocates nothing: the records packed for
    // the GPU, the points of the path being displaced, and the segment lists of expired bolts.
    std::vector<Segment> packed;
    std::vector<Point> pathScratch;
    std::vector<Point> displaceScratch;
    std::vector<Point> branchScratch;
    std::vector<std::vector<BoltSegment>> spareSegmentLists;
};

}  // namespace lumetra
