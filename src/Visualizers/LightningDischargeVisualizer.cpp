/*
 * Grows jagged bolts on the CPU and draws them as glowing quads over a fading picture. Each tick
 * spawns the bolts that are due, ages them all, packs their segments into a storage buffer, fades
 * the target and adds the live segments on top. Bolts persist between ticks, and expired ones give
 * their segment lists back for reuse. setup has to succeed before tick, which uses the pipelines
 * and buffers it makes. All random choices draw on one generator, so changing the order of the
 * calls changes the picture for a given seed.
 */
#include "Visualizers/LightningDischargeVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace lumetra {

namespace {

constexpr std::string_view tag = "Lightning";

// The vertex stage needs no vertex buffer: the instance picks the segment, bit 0 of the vertex
// number picks the side, and numbers 2 and 3 the far end. A thickness of 1.5 gives a quad 3 pixels
// wide that runs 0.75 past each end, so neighbouring segments overlap at the joints. The glow
// falls to exp(-6.25), about 0.002, at the quad's edge, which hides the cut. Colour leaves the
// fragment stage already multiplied by alpha.
constexpr const char* source = R"(
struct Segment {
    vec2 p0; vec2 p1; float brightness; float _padA; float _padB; float _padC;
    vec4 _pad0; vec4 hue; float _pad1; float _padD; float _padE; float _padF;
};
layout(std430, binding = 0) readonly buffer Segments { Segment segments[]; };
layout(std140, binding = 1) uniform Uniforms {
    vec2 frameSize; float thickness; float brightness; vec4 hue; float _pad0;
} u;

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float segmentBrightness;
LUMETRA_VARYING vec3 hue;
void lightningVertex() {
    Segment s = segments[gl_InstanceID];
    vec2 d = s.p1 - s.p0;
    float len = max(length(d), 0.001);
    vec2 axis = d / len;
    vec2 perp = vec2(-axis.y, axis.x);
    float along = gl_VertexID >= 2 ? 1.0 : 0.0;
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    float overshoot = u.thickness * 0.5;
    vec2 world = mix(s.p0, s.p1, along) + axis * (along == 0.0 ? -overshoot : overshoot) +
                 perp * side * u.thickness;
    // Texel row 0 (the top) is at clip y -1 here.
    gl_Position = vec4(world / u.frameSize * 2.0 - 1.0, 0.0, 1.0);
    uv = vec2(along, side);
    segmentBrightness = s.brightness;
    hue = s.hue.rgb;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float segmentBrightness;
LUMETRA_VARYING vec3 hue;
layout(location = 0) out vec4 fragColor;
void lightningFragment() {
    float r = abs(uv.y);
    float glow = exp(-r * r * 6.25);
    float alongTaper = clamp(uv.x < 0.05 ? uv.x / 0.05 : (uv.x > 0.95 ? (1.0 - uv.x) / 0.05 : 1.0),
                             0.0, 1.0);
    float a = glow * alongTaper * segmentBrightness * u.brightness;
    // 1 on the axis, 0 from r = 0.6 outward.
    float core = 1.0 - smoothstep(0.0, 0.6, r);
    vec3 color = mix(hue, vec3(1.0), core * 0.85);
    fragColor = vec4(color * a, a);
}
#endif
)";

}  // namespace

// Seeded afresh, so each run differs; pass a seed to the other constructor for repeatable bolts.
LightningDischargeVisualizer::LightningDischargeVisualizer()
    : LightningDischargeVisualizer(std::random_device{}()) {}

// The limit is held to 1..maxSegments because the packing array and the GPU buffer have room for
// maxSegments records.
LightningDischargeVisualizer::LightningDischargeVisualizer(std::uint32_t seed, int segmentLimit)
    : ComputeVisualizer("viz-lightning", "Lightning Discharge", VisualizerBlend::additive),
      segmentLimit(std::clamp(segmentLimit, 1, maxSegments)),
      rng(seed) {}

std::vector<TunableParameter> LightningDischargeVisualizer::parameters() {
    return TunableParameterList()
        .value("spawnRate", "Spawn Rate", {0, 5}, 0.35, "%.2f", spawnRate)
        .value("beatTrigger", "Beat Trigger", {0, 4}, 0.55, "%.2f", beatTrigger)
        .value("boltLifetime", "Bolt Lifetime", {0.05, 2}, 0.4, "%.2f", boltLifetime)
        .value("detail", "Detail", {1, 10}, 8, "%.0f", detail)
        .value("displacement", "Displacement", {0, 0.5}, 0.18, "%.2f", displacement)
        .value("thickness", "Thickness", {0.3, 8}, 1.5, "%.2f", thickness)
        .value("brightness", "Brightness", {0, 6}, 1.55, "%.2f", brightness)
        .value("glowR", "Glow R", {0, 1}, 0.7, "%.2f", glowR)
        .value("glowG", "Glow G", {0, 1}, 0.85, "%.2f", glowG)
        .value("glowB", "Glow B", {0, 1}, 1.0, "%.2f", glowB)
        .value("maskBias", "Mask Bias", {0, 1}, 0.45, "%.2f", maskBias)
        .value("branchChance", "Branch Chance", {0, 1}, 0.22, "%.2f", branchChance)
        .value("decayFactor", "Afterimage Decay", {0, 0.99}, 0.85, "%.2f", decayFactor)
        .take();
}

std::string LightningDischargeVisualizer::metalSource() const {
    // The decay kernel is wrapped in its own guard, as the vertex and fragment stages are, so each
    // stage compiles just its part of the shared text.
    return std::string(source) + "#ifdef LUMETRA_COMPUTE\n" +
           accumulatorDecaySource("lightningDecay", true) + "#endif\n";
}

bool LightningDischargeVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    if (library.hasFunction("lightningDecay")) {
        if (auto decay = library.makeComputePipeline("lightningDecay")) {
            decayPipeline = std::move(*decay);
        }
    }
    // Covers both a missing function and one that failed to become a pipeline.
    if (!decayPipeline) {
        Log::render.error("[{}] missing kernel lightningDecay", tag);
        return false;
    }
    renderPipeline =
        makeRenderPipeline(library, "lightningVertex", "lightningFragment", RenderBlend::additive,
                           tag, "missing vertex/fragment shader");
    if (!renderPipeline) {
        return false;
    }
    // Allocated once at full size, so drawing does not have to grow it.
    segmentBuffer = std::make_unique<StorageBuffer>(maxSegments * sizeof(Segment));
    if (segmentBuffer->size() != maxSegments * sizeof(Segment)) {
        Log::render.error("[{}] failed to allocate segment buffer", tag);
        return false;
    }
    const RecordField segmentFields[] = {
        LUMETRA_RECORD_FIELD(Segment, p0),         LUMETRA_RECORD_FIELD(Segment, p1),
        LUMETRA_RECORD_FIELD(Segment, brightness), LUMETRA_RECORD_FIELD(Segment, _padA),
        LUMETRA_RECORD_FIELD(Segment, _padB),      LUMETRA_RECORD_FIELD(Segment, _padC),
        LUMETRA_RECORD_FIELD(Segment, _pad0),      LUMETRA_RECORD_FIELD(Segment, hue),
        LUMETRA_RECORD_FIELD(Segment, _pad1),      LUMETRA_RECORD_FIELD(Segment, _padD),
        LUMETRA_RECORD_FIELD(Segment, _padE),      LUMETRA_RECORD_FIELD(Segment, _padF)};
    const RecordField uniformFields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, frameSize), LUMETRA_RECORD_FIELD(Uniforms, thickness),
        LUMETRA_RECORD_FIELD(Uniforms, brightness), LUMETRA_RECORD_FIELD(Uniforms, hue),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0)};
    const ShaderProgram& draw = renderPipeline->program();
    // Records are uploaded as raw bytes, so a member at another offset in the shader would be read
    // as something else. Both layouts are compared once here, and a mismatch fails setup.
    if (!recordLayoutMatches(tag, draw, {RecordBlock::Kind::storage, "Segments", "segments"},
                             segmentFields, sizeof(Segment)) ||
        !recordLayoutMatches(tag, draw, {RecordBlock::Kind::uniform, "Uniforms"}, uniformFields,
                             sizeof(Uniforms))) {
        return false;
    }
    uniforms = std::make_unique<UniformBuffer>();
    decayUniforms = std::make_unique<UniformBuffer>();
    // packSegmentBuffer writes by index and relies on this size.
    packed.resize(maxSegments);
    return true;
}

float LightningDischargeVisualizer::randomFloat(float low, float high) {
    // Dropping the low 8 bits of a 32-bit draw leaves 24, which a float holds exactly. A draw of 0
    // gives low and the largest one gives a factor of 1, so both ends belong to the range.
    constexpr float steps = float((1u << 24) - 1);
    return low + (high - low) * (float(rng() >> 8) / steps);
}

int LightningDischargeVisualizer::randomInt(int low, int high) {
    // Both bounds are included. The standard leaves the distribution's algorithm open, so the same
    // seed can give other edges and branch points with another standard library.
    return std::uniform_int_distribution<int>(low, high)(rng);
}

void LightningDischargeVisualizer::tick(CommandBuffer&, Texture& target,
                                        const VisualizerFrame& frame, GPUDevice&) {
    if (!segmentBuffer || !decayPipeline || !renderPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // Bolt positions are pixels of the old frame and would be misplaced in the new one, so the
    // bolts are dropped and the accumulator is marked as not ready.
    if (extent != lastExtent) {
        lastExtent = extent;
        accumulatorReady = false;
        // Every bolt goes.
        ageAndExpireBolts(std::numeric_limits<double>::infinity());
    }
    double dt = std::max(double(deltaTime), 0.001);
    float w = float(extent.width);
    float h = float(extent.height);

    secondsSinceLastBolt += dt;
    // A rate that is not a number owes nothing.
    spawnAccumulator += dt * (1 + beatTrigger * frame.beatPulse()) * std::max(0.0, spawnRate);
    // At a spawn rate of 0.35 without a beat the accumulator gains 0.35 a second and owes a bolt
    // every 2.86 seconds. With a beat trigger of 0.55, a pulse of 1 raises that to 0.5425 a
    // second.
    int spawns = 0;
    if (spawnAccumulator >= 1) {
        // At most three bolts start in one tick and the rest stays owed: 4.2 spawns three and
        // leaves 1.2 for the next tick.
        while (spawnAccumulator >= 1 && spawns < 3) {
            spawnAccumulator -= 1;
            ++spawns;
        }
    } else if (secondsSinceLastBolt >= 2) {
        // After two seconds without a bolt one starts anyway, without taking anything from the
        // accumulator; this also happens at a rate of 0.
        spawns = 1;
    }
    for (int i = 0; i < spawns; ++i) {
        spawnOneBolt(frame, w, h);
    }
    if (spawns > 0) {
        secondsSinceLastBolt = 0;
    }
    // Ageing follows spawning because a bolt of age 0 has brightness 0; this way a new bolt is
    // already visible in its first frame.
    ageAndExpireBolts(dt);
    liveSegmentCount = packSegmentBuffer(*segmentBuffer);

    // Fading comes before drawing, so new light lands at full strength. It runs without live
    // segments too, letting afterimages die out. The factor applies per frame: at 0.85, about 20%
    // is left after ten frames.
    fadeAccumulator(target, accumulatorReady, decayPipeline.get(), *decayUniforms,
                    float(decayFactor));
    if (liveSegmentCount >= 1) {
        Uniforms u{{w, h},
                   float(thickness),
                   float(brightness),
                   {float(glowR), float(glowG), float(glowB), 0},
                   0};
        bindRecord(*uniforms, u, 1);
        // The slots match the source: segments at storage binding 0, uniforms at uniform binding
        // 1.
        segmentBuffer->bind(0);
        RenderPass pass(RenderPassDescriptor{&target});
        // Four vertices make one quad, with one instance per packed segment.
        pass.drawTriangleStrip(*renderPipeline, 4, liveSegmentCount);
        pass.end();
    }
}

void LightningDischargeVisualizer::spawnOneBolt(const VisualizerFrame& frame, float width,
                                                float height) {
    int edge = randomInt(0, 3);
    float u = randomFloat(0, 1);
    // A bolt starts on one of the four borders, at fraction u along it.
    Point start = edge == 0   ? Point{width * u, 0}
                  : edge == 1 ? Point{width, height * u}
                  : edge == 2 ? Point{width * u, height}
                              : Point{0, height * u};
    Point centre{width / 2, height / 2};
    // The end falls in the middle half of the frame: on a width of 1920, x lies between 480 and
    // 1440.
    Point end{centre[0] + width * randomFloat(-0.25f, 0.25f),
              centre[1] + height * randomFloat(-0.25f, 0.25f)};
    if (frame.personMask) {
        float bias = float(maskBias);
        // Pulls the end towards the centre: a bias of 0.45 shrinks an offset of 400 pixels to 220.
        // The mask's presence matters here, not its shape.
        end = {end[0] + (centre[0] - end[0]) * bias, end[1] + (centre[1] - end[1]) * bias};
    }
    // Each level doubles the number of segments: 8 levels make 256 and 10 make 1024.
    int levels = boundedCount(detail, 10);
    float len = std::hypot(end[0] - start[0], end[1] - start[1]);
    // Below 0 (or not a number) the random amplitude has no range: no jaggedness.
    float maxDisp = len * float(std::max(0.0, displacement));

    std::vector<BoltSegment> segments;
    // A list from an expired bolt keeps its capacity when cleared, which saves an allocation.
    if (!spareSegmentLists.empty()) {
        segments = std::move(spareSegmentLists.back());
        spareSegmentLists.pop_back();
        segments.clear();
    }
    // The main path comes first, because branches start from its points. They are built in
    // branchScratch so that pathScratch stays intact for the second attempt.
    midpointDisplace(start, end, levels, maxDisp, pathScratch);
    pathToSegments(pathScratch, segments);
    // One level gives 3 points and no branch; two levels give 5, enough to branch from.
    if (branchChance > 0 && pathScratch.size() > 4) {
        // The length is that of a bolt on a frame of at least a pixel; never 0 here.
        float reach = std::max(len, 0.001f);
        Point dir{(end[0] - start[0]) / reach, (end[1] - start[1]) / reach};
        // Two levels fewer means a quarter of the segments: 64 for a main path of 256.
        int branchLevels = levels > 2 ? levels - 2 : 1;
        for (int attempt = 0; attempt < 2 && segments.size() <= 2048; ++attempt) {
            if (!(randomFloat(0, 1) < branchChance)) {
                continue;
            }
            // The range leaves out the first and last points, so a branch leaves from inside the
            // path.
            Point origin = pathScratch[std::size_t(randomInt(1, int(pathScratch.size()) - 2))];
            float a = randomFloat(0.5f, 1.5f);
            // The top bit of a 32-bit draw serves as a coin toss: the branch turns 0.5 to 1.5
            // radians, about 29 to 86 degrees, to either side.
            float angle = (rng() >> 31) ? a : -a;
            Point branchDir{dir[0] * std::cos(angle) - dir[1] * std::sin(angle),
                            dir[1] * std::cos(angle) + dir[0] * std::sin(angle)};
            float f = randomFloat(0.2f, 0.5f);
            Point branchEnd{origin[0] + branchDir[0] * len * f, origin[1] + branchDir[1] * len * f};
            // The amplitude follows the main bolt's length, not the branch's. A branch half as
            // long, at 0.6 of the amplitude, is therefore 1.2 times as jagged for its size, and
            // one a fifth as long 3 times.
            midpointDisplace(origin, branchEnd, branchLevels, maxDisp * 0.6f, branchScratch);
            pathToSegments(branchScratch, segments);
        }
    }
    Bolt bolt;
    bolt.segments = std::move(segments);
    bolt.age = 0;
    // A lifetime that is not a number lives the shortest time.
    bolt.maxAge = std::max(0.01, boltLifetime);
    bolt.brightness = randomFloat(0.75f, 1.25f);
    // Colour and lifetime are copied at birth, so moving their sliders affects later bolts and
    // leaves the living ones alone.
    bolt.hue = {float(glowR), float(glowG), float(glowB)};
    bolts.push_back(std::move(bolt));
}

// Turns a straight line into a jagged one. Each level puts a sideways-shifted midpoint between
// every two neighbours and halves the shift, so large bends come first and fine ones last. The
// result has 2^levels + 1 points with both ends unmoved. out must not be displaceScratch, which is
// the working copy.
void LightningDischargeVisualizer::midpointDisplace(Point start, Point end, int levels,
                                                    float maxDisp, std::vector<Point>& out) {
    out.clear();
    out.push_back(start);
    out.push_back(end);
    float amp = maxDisp;
    for (int level = 0; level < levels; ++level) {
        displaceScratch.clear();
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            Point a = out[i];
            Point b = out[i + 1];
            float dx = b[0] - a[0];
            float dy = b[1] - a[1];
            // Keeps the divisions below defined when two points coincide; dx and dy are then 0 and
            // the midpoint stays put.
            float length = std::max(std::hypot(dx, dy), 0.001f);
            float r = randomFloat(-amp, amp);
            displaceScratch.push_back(a);
            // (-dy, dx) / length is the unit normal. From (0, 0) to (100, 0) with r = 10, the new
            // point is (50, 10).
            displaceScratch.push_back(
                {(a[0] + b[0]) * 0.5f - dy / length * r, (a[1] + b[1]) * 0.5f + dx / length * r});
        }
        // Each pair contributes its first point and its midpoint, so the path's last point has to
        // be added here.
        displaceScratch.push_back(out.back());
        amp *= 0.5f;
        std::swap(out, displaceScratch);
    }
}

// Appends without clearing, which lets a bolt's main path and branches share one list, with one
// age and one brightness.
void LightningDischargeVisualizer::pathToSegments(const std::vector<Point>& path,
                                                  std::vector<BoltSegment>& out) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        out.push_back({path[i][0], path[i][1], path[i + 1][0], path[i + 1][1]});
    }
}

void LightningDischargeVisualizer::ageAndExpireBolts(double dt) {
    for (Bolt& bolt : bolts) {
        bolt.age += dt;
    }
    // Keeps the order of the others; the segment lists of the expired ones are kept for reuse.
    std::size_t kept = 0;
    for (Bolt& bolt : bolts) {
        if (bolt.age >= bolt.maxAge) {
            // Taken out before a later survivor can be moved into this slot.
            spareSegmentLists.push_back(std::move(bolt.segments));
        } else {
            // Skips moving a bolt onto itself, which could leave its segment list empty.
            if (&bolts[kept] != &bolt) {
                bolts[kept] = std::move(bolt);
            }
            ++kept;
        }
    }
    // Cuts off the tail, which holds expired bolts and moved-from ones.
    bolts.resize(kept);
}

int LightningDischargeVisualizer::packSegmentBuffer(StorageBuffer& buffer) {
    int written = 0;
    for (const Bolt& bolt : bolts) {
        // Older bolts are packed first, so when the limit is reached the newest ones lose their
        // segments.
        if (written >= segmentLimit) {
            break;
        }
        double t = bolt.age / bolt.maxAge;
        // The rise takes the first eighth of the life, smoothed, while fadeOut falls linearly over
        // all of it. At t = 1/16, fadeIn is 0.5, its smoothed value 0.5 and fadeOut 0.9375, giving
        // about 0.47 of the bolt's brightness.
        double fadeIn = std::clamp(8 * t, 0.0, 1.0);
        double fadeOut = std::max(1 - t, 0.0);
        float b = float(bolt.brightness * fadeIn * fadeIn * (3 - 2 * fadeIn) * fadeOut);
        for (const BoltSegment& s : bolt.segments) {
            if (written >= segmentLimit) {
                break;
            }
            Segment& record = packed[std::size_t(written++)];
            // Resets the slot, so nothing from an earlier frame stays in the fields not set below.
            record = Segment{};
            record.p0 = {s[0], s[1]};
            record.p1 = {s[2], s[3]};
            record.brightness = b;
            record.hue = {bolt.hue[0], bolt.hue[1], bolt.hue[2], 0};
        }
    }
    // With nothing written the upload is skipped, and tick skips the draw on the same count.
    if (written > 0) {
        // GL orders the write after the previous frame's draw from this buffer.
        buffer.update(std::as_bytes(std::span(packed.data(), std::size_t(written))));
    }
    return written;
}

}  // namespace lumetra
