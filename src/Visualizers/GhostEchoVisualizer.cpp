/*
 * Draws fading, drifting copies of the person mask, tinted by capture order. tick() clears the
 * target, renders the mask, moves the timeline on and, when the timeline names a slot, copies the
 * mask into that texture of the pool. It then uploads the ghost records, binds the pool textures
 * in the same order and blends the ghosts in one full-target draw. The timeline's slots index the
 * pool, so the two must be renewed together, as reallocateSnapshotPool() does.
 */
#include "Visualizers/GhostEchoVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/GPU/TextureBlit.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"

#include <span>
#include <string>

namespace lumetra {

namespace {

// GlobalU takes 48 bytes and SnapshotU 32. As 32 is a multiple of 16, std140 adds no padding
// between array elements and the C++ array can be uploaded as it is. The 12 here and in the
// fragment stage must equal GhostEchoTimeline::capacity.
constexpr const char* records = R"(
layout(std140, binding = 0) uniform GlobalU {
    vec2 frameSize;
    vec2 _pad0;
    vec4 hue;
    float hueShiftPerAge;
    int snapshotCount;
    int _pad1;
    int _pad2;
} g;
struct SnapshotU {
    vec2 offset;
    float scale;
    float alpha;
    float hueIndex;
    float drawn;
    float _pad0;
    float _pad1;
};
// A uniform block, which every pixel reads at the same offsets: llvmpipe reads a storage block
// in a fragment shader one pixel at a time. std140 lays the record out as std430 does.
layout(std140, binding = 1) uniform Snapshots { SnapshotU snapshots[12]; };
)";

// Needs no vertex buffer: the two low bits of gl_VertexID give the corners (-1, -1), (1, -1), (-1,
// 1) and (1, 1), a strip of four that covers the target. The guard lets one source text hold both
// stages, which declare uv in opposite directions.
constexpr const char* vertexStage = R"(
#ifdef LUMETRA_VERTEX
out vec2 uv;

void ghostEchoVertex() {
    vec2 c = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    // Clip y -1 lands on texel row 0, the top of the picture: uv (0, 0) is the top-left pixel.
    uv = c * 0.5 + 0.5;
    gl_Position = vec4(c, 0.0, 1.0);
}
#endif
)";

// Goes from a screen position back to a mask position, so dividing by the scale shrinks the ghost
// about the centre: at 0.5, uv 0.75 reads the mask's edge at 1.0. Subtracting the offset moves the
// ghost along it. The hue shift multiplies the capture index and not the age, so a ghost keeps its
// tint while it lives; at 30 degrees index 3 is a quarter turn on, and twelve captures go round
// the circle. Colour is accumulated premultiplied, which the pipeline's blend mode expects.
constexpr const char* fragmentStage = R"(
#ifdef LUMETRA_FRAGMENT
layout(binding = 0) uniform sampler2D ghosts[12];
in vec2 uv;
layout(location = 0) out vec4 colour;

vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 rgb2hsv(vec3 c) {
    vec4 p = mix(vec4(c.b, c.g, -1.0, 2.0 / 3.0), vec4(c.g, c.b, 0.0, -1.0 / 3.0), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

void ghostEchoFragment() {
    vec3 base = rgb2hsv(g.hue.rgb);
    vec3 rgb = vec3(0.0);
    float alpha = 0.0;
    // Oldest first: younger ghosts cover older ones.
    for (int i = 0; i < 12; ++i) {
        SnapshotU s = snapshots[i];
        if (s.drawn < 0.5) continue;
        vec2 src = (uv - 0.5) / max(0.05, s.scale) + 0.5 - s.offset / g.frameSize;
        if (any(lessThan(src, vec2(0.0))) || any(greaterThan(src, vec2(1.0)))) continue;
        float m = texture(ghosts[i], src).r;
        if (m <= 0.001) continue;
        float h = fract(base.x + (g.hueShiftPerAge / (2.0 * 3.14159265)) * s.hueIndex);
        vec3 tint = hsv2rgb(vec3(h, base.y, base.z));
        float a = clamp(m * s.alpha, 0.0, 1.0);
        rgb = tint * a + rgb * (1.0 - a);
        alpha = a + alpha * (1.0 - a);
    }
    colour = vec4(rgb, alpha);
}
#endif
)";

}  // namespace

GhostEchoVisualizer::GhostEchoVisualizer()
    : ComputeVisualizer("viz-ghost-echo", "Ghost Echo", VisualizerBlend::sourceOver) {}

// Most of these write into settings_, which tick() hands to the timeline on the frames it
// advances, so a change also acts on ghosts already alive: a shorter lifetime drops the older ones
// at the next step.
std::vector<TunableParameter> GhostEchoVisualizer::parameters() {
    return {
        plainParameter("captureInterval", "Capture Interval", {0.05, 1.5}, 0.35,
                       settings_.captureInterval),
        plainParameter("ghostLifetime", "Lifetime", {0.5, 10}, 4.5, settings_.ghostLifetime),
        plainParameter("driftX", "Drift X", {-200, 200}, 30, settings_.driftX),
        plainParameter("driftY", "Drift Y", {-200, 200}, -10, settings_.driftY),
        plainParameter("shrinkRate", "Shrink Rate", {0, 0.3}, 0.06, settings_.shrinkRate),
        plainParameter("brightness", "Brightness", {0, 2}, 0.9, settings_.brightness),
        plainParameter("hueR", "Hue R", {0, 1}, 0.95, hueR_),
        plainParameter("hueG", "Hue G", {0, 1}, 0.4, hueG_),
        plainParameter("hueB", "Hue B", {0, 1}, 0.95, hueB_),
        plainParameter("hueShiftPerAge", "Hue Shift", {0, 180}, 30, hueShiftPerAge_),
        plainParameter("maskOpacityFloor", "Opacity Floor", {0, 0.5}, 0,
                       settings_.maskOpacityFloor),
    };
}

// The old textures are let go before new ones are made, so this pool does not hold two sets at
// once. Those that succeed are packed from index 0: if 10 of 12 are made, slots 0 to 9 are valid
// and poolSize_ is 10. The timeline restarts because its ghosts refer to slots whose pictures are
// gone.
void GhostEchoVisualizer::reallocateSnapshotPool(int width, int height) {
    poolSize_ = 0;
    for (auto& texture : snapshotTexturePool_) {
        texture.reset();
    }
    for (int i = 0; i < GhostEchoTimeline::capacity; ++i) {
        if (auto texture = Texture::make(width, height, TextureFormat::r8)) {
            snapshotTexturePool_[std::size_t(poolSize_++)] = std::move(texture);
        }
    }
    timeline_.restart(poolSize_);
}

std::string GhostEchoVisualizer::metalSource() const {
    return std::string(records) + vertexStage + fragmentStage;
}

// Builds and checks with locals and stores the results at the end, so a failure leaves the members
// as they were. tick() tests renderPipeline_ alone before using both buffers, so the three have to
// be set together.
bool GhostEchoVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    auto pipeline = makeRenderPipeline(library, "ghostEchoVertex", "ghostEchoFragment",
                                       RenderBlend::premultipliedSourceOver, "GhostEcho",
                                       "missing vertex/fragment shader");
    if (!pipeline) {
        return false;
    }
    const RecordField globalFields[] = {
        LUMETRA_RECORD_FIELD(GlobalU, frameSize),     LUMETRA_RECORD_FIELD(GlobalU, _pad0),
        LUMETRA_RECORD_FIELD(GlobalU, hue),           LUMETRA_RECORD_FIELD(GlobalU, hueShiftPerAge),
        LUMETRA_RECORD_FIELD(GlobalU, snapshotCount), LUMETRA_RECORD_FIELD(GlobalU, _pad1),
        LUMETRA_RECORD_FIELD(GlobalU, _pad2),
    };
    using Snapshot = GhostEchoTimeline::SnapshotUniform;
    const RecordField snapshotFields[] = {
        LUMETRA_RECORD_FIELD(Snapshot, offset), LUMETRA_RECORD_FIELD(Snapshot, scale),
        LUMETRA_RECORD_FIELD(Snapshot, alpha),  LUMETRA_RECORD_FIELD(Snapshot, hueIndex),
        LUMETRA_RECORD_FIELD(Snapshot, drawn),  LUMETRA_RECORD_FIELD(Snapshot, _pad0),
        LUMETRA_RECORD_FIELD(Snapshot, _pad1),
    };
    // The uploads are raw bytes, so a field at another offset would be read as the wrong value
    // without an error; the comparison turns that into a failed setup.
    auto layout = checkRecordLayout(pipeline->program(), {RecordBlock::Kind::uniform, "GlobalU"},
                                    globalFields, sizeof(GlobalU));
    if (layout) {
        layout = checkRecordLayout(pipeline->program(),
                                   {RecordBlock::Kind::uniform, "Snapshots", "snapshots"},
                                   snapshotFields, sizeof(Snapshot));
    }
    if (!layout) {
        Log::render.error("[GhostEcho] record layout differs: {}", layout.error());
        return false;
    }
    renderPipeline_ = std::move(pipeline);
    global_ = std::make_unique<UniformBuffer>();
    snapshots_ = std::make_unique<UniformBuffer>();
    return true;
}

void GhostEchoVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                               const VisualizerFrame& frame, GPUDevice& device) {
    // Clearing comes ahead of the early returns, so a frame without a mask or a ghost does not
    // show what the target held before.
    RenderPass clear(clearingRenderPass(target));
    clear.end();
    // The timeline stands still on frames without a mask. When one returns, the ghosts age by the
    // gap, limited to 0.5 s.
    if (!frame.personMask || !renderPipeline_) {
        return;
    }
    std::shared_ptr<Texture> mask =
        renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    if (!mask) {
        return;
    }
    const Size extent{frame.extent.width, frame.extent.height};
    const int width = textureSide(extent.width);
    const int height = textureSide(extent.height);
    if (extent != lastExtent_ || poolSize_ != GhostEchoTimeline::capacity) {
        // A new size drops every ghost; so does a pool short of textures, on every frame.
        lastExtent_ = extent;
        reallocateSnapshotPool(width, height);
    }
    const GhostEchoTimeline::Settings& s = settings_;
    // Advancing first frees the slots of expired ghosts for this frame's capture, and a new ghost
    // is drawn at age 0 in the same frame.
    timeline_.advance(frame.time, s);
    // If every slot was held, the oldest ghost has been given up by now, even when the copy below
    // does not take place.
    if (auto slot = timeline_.captureSlot(s)) {
        Texture& snapshot = *snapshotTexturePool_[std::size_t(*slot)];
        // A mask of another size is not captured; the timer has restarted all the same.
        if (snapshot.width() == mask->width() && snapshot.height() == mask->height() &&
            blitTexture(*mask, snapshot)) {
            timeline_.captured(*slot);
        }
    }
    // Also guards the binding loop below: without ghosts textureSlots() returns -1, which is no
    // index into the pool.
    if (timeline_.ghosts().empty()) {
        return;
    }
    const auto snapshotRecords = timeline_.records(s);
    snapshots_->update(std::as_bytes(std::span(snapshotRecords)));
    GlobalU g{};
    g.frameSize[0] = float(width);
    g.frameSize[1] = float(height);
    g.hue[0] = float(hueR_);
    g.hue[1] = float(hueG_);
    g.hue[2] = float(hueB_);
    // Sent in radians; the shader divides by a full turn to get a fraction of the hue circle, so
    // 30 degrees ends up as 1/12.
    g.hueShiftPerAge = float(hueShiftPerAge_ * 3.1415925 / 180);
    g.snapshotCount = GhostEchoTimeline::capacity;
    global_->update(std::as_bytes(std::span(&g, 1)));
    global_->bind(0);
    snapshots_->bind(1);
    const auto slots = timeline_.textureSlots();
    // Binds the twelve samplers, including those whose record is not drawn.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        bindSampledTexture(unsigned(i), *snapshotTexturePool_[std::size_t(slots[i])]);
    }
    // A second pass on the same target, blending the ghosts over what the clearing pass left.
    RenderPass pass(RenderPassDescriptor{.colorAttachment = &target});
    if (pass.isActive()) {
        pass.drawTriangleStrip(*renderPipeline_, 4);
    }
}

}  // namespace lumetra
