/*
 * Runs small compute, raster and copy passes on the GPU and compares what is read back with
 * results worked out by hand. One GLSL source supplies a compute kernel and a vertex and fragment
 * pair, fed by host records uploaded as raw bytes: the uniform block at binding 1, the rectangle
 * array at binding 0. Blocks are bound before the draw or dispatch that reads them, and each
 * command buffer is waited on before its results are read. Pass and program counters are running
 * totals, so they are compared as differences from a snapshot.
 */
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/PassCounts.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/TextureBlit.h"
#include "Platform/GPU/UniformBuffer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

namespace lumetra {
namespace {

// One source for a compute kernel and a raster pair: the stages keep what only they may
// declare under their defines.
constexpr const char* markerSource = R"(
layout(std140, binding = 1) uniform Marker {
    vec2 frameSize;
    float gain;
    float _pad;
} u;
struct Rect { vec4 minMax; vec4 color; };
layout(std430, binding = 0) readonly buffer Rects { Rect rects[]; };

#ifdef LUMETRA_COMPUTE
layout(rgba16f, binding = 0) uniform image2D target;
void markCorner() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p == ivec2(0)) imageStore(target, p, imageLoad(target, p) + vec4(1, 0, 0, 1));
}
#endif

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec4 color;
void rectVertex() {
    Rect r = rects[gl_InstanceID];
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    vec2 world = mix(r.minMax.xy, r.minMax.zw, corner);
    // Texel row 0 at world y 0: no flip.
    gl_Position = vec4(world / u.frameSize * 2.0 - 1.0, 0.0, 1.0);
    color = r.color;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec4 color;
layout(location = 0) out vec4 fragColor;
void rectFragment() { fragColor = color * u.gain; }
#endif
)";

// Byte image of the std140 block Marker: frameSize at 0, gain at 8, _pad at 12, 16 bytes in all.
// It is uploaded without conversion, so a change of order or type here needs the same change in
// the GLSL.
struct MarkerRecord {
    float frameSize[2];
    float gain;
    float _pad;
};

// One element of the std430 array rects. Two vec4s make 32 bytes with no padding, so sizeof is
// also the array stride. minMax holds x0, y0, x1, y1 in world units, which are texels here because
// frameSize is the target's size.
struct RectRecord {
    float minMax[4];
    float color[4];
};

// A compile error is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. Callers get null in that case and must assert on the result before using it.
std::shared_ptr<const ComputeLibrary> markerLibrary() {
    auto library = ComputeLibrary::compile(markerSource);
    EXPECT_TRUE(library) << library.error().description();
    return library ? *library : nullptr;
}

// Expects tightly packed RGBA rows and an x and row inside the image. In a 4-wide image, x 3 of
// row 1 starts at float (1 * 4 + 3) * 4 = 28.
std::array<float, 4> texel(const std::vector<float>& rows, int width, int x, int row) {
    std::size_t at = (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 4;
    return {rows[at], rows[at + 1], rows[at + 2], rows[at + 3]};
}

// Both passes add to the same texel in different channels, so a disagreement about which row is
// first shows up: with one of them flipped, green would land in row 3 and the corner would keep
// only red.
TEST(RasterPassTest, AComputeAndARasterPassPutACornerMarkerOnTheSameTexel) {
    LUMETRA_REQUIRE_GPU();
    auto library = markerLibrary();
    ASSERT_TRUE(library);
    auto mark = library->makeComputePipeline("markCorner");
    auto draw = library->makeRenderPipeline("rectVertex", "rectFragment", RenderBlend::additive);
    ASSERT_TRUE(mark) << mark.error().description();
    ASSERT_TRUE(draw) << draw.error().description();

    auto target = Texture::make(8, 4, TextureFormat::rgba16f);
    CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test-marker");
    // A pass with no draw, there for its clear alone. Both later passes add to what the target
    // holds, so it has to start at zero.
    RenderPass(RenderPassDescriptor{target.get(), RenderPassDescriptor::LoadAction::clear}).end();
    dispatchCompute(**mark, *target);
    UniformBuffer uniforms;
    MarkerRecord u{{8, 4}, 1, 0};
    uniforms.update(std::as_bytes(std::span(&u, 1)));
    uniforms.bind(1);
    // The pixel at world (0, 0) to (1, 1).
    StorageBuffer rects;
    // With an 8 × 4 frame, x 0 to 1 maps to clip -1 to -0.75 and y 0 to 1 to -1 to -0.5, which is
    // exactly one texel.
    RectRecord r{{0, 0, 1, 1}, {0, 1, 0, 1}};
    rects.update(std::as_bytes(std::span(&r, 1)));
    rects.bind(0);
    // No load action is given, and the red written by the compute pass must survive this pass for
    // the check below to hold.
    RenderPass pass(RenderPassDescriptor{target.get()});
    // Vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1), (1,1), the order a strip needs to
    // fill the rectangle.
    pass.drawTriangleStrip(**draw, 4);
    pass.end();
    buffer.waitUntilCompleted();
    EXPECT_EQ(buffer.status(), CommandBufferStatus::completed);

    auto rows = target->readRGBAFloat();
    // Red comes from the compute pass and green from the raster pass. Each adds 1 to alpha, and
    // the float format keeps the sum of 2 unclamped.
    EXPECT_EQ(texel(rows, 8, 0, 0), (std::array<float, 4>{1, 1, 0, 2})) << "both on texel (0, 0)";
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 8; ++x) {
            if (x || row) {
                EXPECT_EQ(texel(rows, 8, x, row)[3], 0) << x << ", " << row;
            }
        }
    }
}

TEST(RasterPassTest, InstancedStripsReadTheirRecordsAndBlendAsTheirPipelineSays) {
    LUMETRA_REQUIRE_GPU();
    auto library = markerLibrary();
    ASSERT_TRUE(library);
    // Destination (0.2, 0.1, 0, 0.5), source (0.3, 0.2, 0.1, 0.6) after the gain of 0.5 that
    // the fragment stage reads from the block the vertex stage reads too.
    struct Case {
        RenderBlend blend;
        std::array<float, 4> expected;
    };
    // Premultiplied red is 0.3 + 0.2 * (1 - 0.6) = 0.38 and alpha 0.6 + 0.5 * 0.4 = 0.8. Additive
    // alpha is 0.6 + 0.5 = 1.1, which needs a float target.
    for (const Case& c : {Case{RenderBlend::off, {0.3f, 0.2f, 0.1f, 0.6f}},
                          Case{RenderBlend::premultipliedSourceOver, {0.38f, 0.24f, 0.1f, 0.8f}},
                          Case{RenderBlend::additive, {0.5f, 0.3f, 0.1f, 1.1f}}}) {
        auto pipeline = library->makeRenderPipeline("rectVertex", "rectFragment", c.blend);
        ASSERT_TRUE(pipeline) << pipeline.error().description();
        auto target =
            testing::floatTexture(4, 2, std::vector<float>(8 * 4, 0), TextureFormat::rgba16f);
        std::vector<float> background;
        for (int i = 0; i < 8; ++i) {
            background.insert(background.end(), {0.2f, 0.1f, 0.0f, 0.5f});
        }
        target->uploadRGBAFloat(background);

        CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
        UniformBuffer uniforms;
        MarkerRecord u{{4, 2}, 0.5f, 0};
        uniforms.update(std::as_bytes(std::span(&u, 1)));
        uniforms.bind(1);
        // Two instances: the left column and the right half of row 1.
        RectRecord r[2] = {{{0, 0, 1, 2}, {0.6f, 0.4f, 0.2f, 1.2f}},
                           {{2, 1, 4, 2}, {0.6f, 0.4f, 0.2f, 1.2f}}};
        StorageBuffer rects;
        rects.update(std::as_bytes(std::span(r)));
        rects.bind(0);
        // Taken right before the pass, so the uploads above cannot affect the difference.
        PassCounts before = PassCounts::current();
        RenderPass pass(RenderPassDescriptor{target.get()});
        pass.drawTriangleStrip(**pipeline, 4, 2);
        pass.end();
        // The fields count compute, raster and copy passes in that order. Two instances in one
        // draw are still one raster pass, and it is counted without waiting for the GPU.
        EXPECT_EQ((PassCounts::current() - before), (PassCounts{0, 1, 0}));
        buffer.waitUntilCompleted();

        auto rows = target->readRGBAFloat();
        // The first two texels belong to instance 0, the last two to instance 1. If both instances
        // read rects[0], the last two would still show the background.
        for (auto [x, row] : {std::pair{0, 0}, {0, 1}, {2, 1}, {3, 1}}) {
            auto got = texel(rows, 4, x, row);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k], c.expected[k], 2e-3) << int(c.blend) << " " << x << row;
            }
        }
        for (auto [x, row] : {std::pair{1, 0}, {2, 0}, {1, 1}}) {
            EXPECT_NEAR(texel(rows, 4, x, row)[3], 0.5f, 1e-3) << "left as it was";
        }
    }
}

// The second kernel adds each value to its mirror: 2i + 2(7999 - i) = 15998 for any i. Element 0
// needs the value written by the last work group, so the sum is right only if the first pass's
// writes are visible.
TEST(RasterPassTest, OneDimensionalPassesSeeTheBufferAnEarlierPassWroteAndAreCounted) {
    LUMETRA_REQUIRE_GPU();
    auto library = ComputeLibrary::compile(R"(
layout(std430, binding = 0) buffer Values { float values[]; };
layout(std430, binding = 1) buffer Sums { float sums[]; };
void writeValues() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= 8000u) return;
    values[i] = float(i) * 2.0;
}
void readValues() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= 8000u) return;
    sums[i] = values[i] + values[7999u - i];
}
)");
    ASSERT_TRUE(library) << library.error().description();
    std::uint64_t programsBefore = ShaderProgram::madeCount();
    auto write = (*library)->makeComputePipeline("writeValues", 64, 1);
    auto read = (*library)->makeComputePipeline("readValues", 64, 1);
    ASSERT_TRUE(write && read);
    EXPECT_EQ(ShaderProgram::madeCount(), programsBefore + 2) << "one program per entry point";

    StorageBuffer values(8000 * 4), sums(8000 * 4);
    CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
    PassCounts before = PassCounts::current();
    values.bind(0);
    sums.bind(1);
    // 125 groups of 64 invocations cover the 8000 elements exactly.
    dispatchComputeGroups(**write, 125);
    // Without a barrier, GL does not promise that the second dispatch sees storage writes of the
    // first.
    storageBarrier();
    dispatchComputeGroups(**read, 125);
    EXPECT_EQ((PassCounts::current() - before), (PassCounts{2, 0, 0}));
    buffer.waitUntilCompleted();

    auto bytes = sums.read();
    ASSERT_EQ(bytes.size(), 8000u * 4);
    std::vector<float> got(8000);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    for (float sum : got) {
        // Exact comparison is sound because these whole numbers are far below 2^24, where floats
        // start to skip integers.
        ASSERT_EQ(sum, 15998.0f) << "every value of the first pass was there for the second";
    }
}

TEST(RasterPassTest, ACopyCountsAsAPassAndAMixedSourceBuildsEveryStage) {
    LUMETRA_REQUIRE_GPU();
    auto a = Texture::make(4, 4, TextureFormat::rgba16f);
    auto b = Texture::make(4, 4, TextureFormat::rgba16f);
    auto c = Texture::make(2, 2, TextureFormat::rgba16f);
    PassCounts before = PassCounts::current();
    EXPECT_TRUE(blitTexture(*a, *b));
    EXPECT_TRUE(blitTexture(*a, *c));
    EXPECT_FALSE(blitTexture(*a, *Texture::make(2, 2, TextureFormat::r8)));
    // Three blits were tried but two are counted: a change of size is accepted, while the refused
    // copy to another format leaves the count alone.
    EXPECT_EQ((PassCounts::current() - before), (PassCounts{0, 0, 2}));

    auto library = markerLibrary();
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->makeRenderPipeline("rectVertex", "missing", RenderBlend::off));
    // The undeclared name sits under the vertex define, so the error surfaces only when a render
    // pipeline is built, and it names that stage.
    auto broken = ComputeLibrary::compile(
        std::string(markerSource) + "\n#ifdef LUMETRA_VERTEX\nvoid bad() { nope; }\n#endif\n");
    ASSERT_TRUE(broken) << "the compute stage never sees the vertex stage's text";
    auto pipeline = (*broken)->makeRenderPipeline("rectVertex", "rectFragment", RenderBlend::off);
    ASSERT_FALSE(pipeline);
    EXPECT_EQ(pipeline.error().stage, "vertex");
}

}  // namespace
}  // namespace lumetra
