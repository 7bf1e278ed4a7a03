/*
 * Runs small compute kernels on the GPU and compares the 32-bit words they write with values known
 * on the CPU. Both tests join the shared buffer declarations, the snippet under test and a kernel
 * into one GLSL source, hand it to runKernel and check the returned words input by input. Floats
 * travel as bit patterns in both directions, so NaN, infinities and negative zero can be fed and
 * read through plain uint buffers. The output size is asserted before any word is indexed.
 */
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/ReadbackRing.h"
#include "Platform/GPU/StorageBuffer.h"
#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/SimulationClamp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumetra {
namespace {

// Runs `kernel` once per input word (64 × 1 groups), with the input words at binding 0 and the
// output words at binding 1, and returns the output words.
std::vector<std::uint32_t> runKernel(const std::string& source, const char* kernel,
                                     const std::vector<std::uint32_t>& input,
                                     std::size_t outputWords) {
    auto library = ComputeLibrary::compile(source);
    EXPECT_TRUE(library) << library.error().description();
    if (!library) {
        return {};
    }
    auto program = (*library)->makeComputePipeline(kernel, 64, 1);
    EXPECT_TRUE(program) << program.error().description();
    StorageBuffer in;
    in.update(std::as_bytes(std::span(input)));
    std::vector<std::uint32_t> out;
    // The callback sizes out from the bytes delivered. If no readback arrives, out stays empty and
    // the callers' size assertion stops them before they index it.
    ReadbackRing ring(1, [&](const Readback& r) {
        out.resize(r.bytes.size() / 4);
        std::memcpy(out.data(), r.bytes.data(), r.bytes.size());
    });
    CommandBuffer& buffer = testing::gpuDevice().commandQueue().makeCommandBuffer("test");
    ring.readBuffer(buffer, outputWords * 4, {}, [&](unsigned int name) {
        in.bind(0);
        bindStorageBuffer(1, name);
        // Rounds up to whole groups of 64. The 26 words of the hash table give (26 + 63) / 64 = 1
        // group, thus 64 invocations, which is why the kernels return early once their index is
        // past the input.
        dispatchComputeGroups(**program, int(input.size() + 63) / 64);
    });
    buffer.waitUntilCompleted();
    return out;
}

const char* buffers = R"(
layout(std430, binding = 0) readonly buffer In { uint inputs[]; };
layout(std430, binding = 1) writeonly buffer Out { uint outputs[]; };
)";

TEST(ComputeHashPreludeTest, GLSLAndTheCppReferenceGiveTheSameBitsOverATable) {
    LUMETRA_REQUIRE_GPU();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers both signed zeros in either coordinate, a swapped pair, a subnormal (1e-40),
    // infinities and fractions with no exact binary form: inputs where two implementations could
    // part.
    const std::vector<std::pair<float, float>> points = {
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {0.0f, -0.0f},
        {-0.0f, -0.0f},
        {1, 2},
        {2, 1},
        {-1.5f, 3.25f},
        {1e-40f, 7},
        {123456.789f, -0.001f},
        {960.5f, 540.5f},
        {1919.5f, 1079.5f},
        {inf, -inf},
        {0.1f, 0.2f},
    };
    std::vector<std::uint32_t> input;
    for (auto [x, y] : points) {
        input.push_back(std::bit_cast<std::uint32_t>(x));
        input.push_back(std::bit_cast<std::uint32_t>(y));
    }
    // A point takes two input words and three output words: point 4, (1, 2), is read from words 8
    // and 9 and written to words 12 to 14.
    std::string source = std::string(buffers) + std::string(ComputeHashPrelude::metalSource()) + R"(
void hashes() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(inputs.length()) / 2u) return;
    vec2 p = vec2(uintBitsToFloat(inputs[2u * i]), uintBitsToFloat(inputs[2u * i + 1u]));
    outputs[3u * i] = floatBitsToUint(hash21(p));
    outputs[3u * i + 1u] = svHashMix(inputs[2u * i]);
    outputs[3u * i + 2u] = svHashBits(p.x);
})";
    auto out = runKernel(source, "hashes", input, points.size() * 3);
    ASSERT_EQ(out.size(), points.size() * 3);
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto [x, y] = points[i];
        float h = ComputeHashPrelude::hash21(x, y);
        // Compares bits rather than floats, so even a result of -0 against 0 would count as a
        // difference.
        EXPECT_EQ(out[3 * i], std::bit_cast<std::uint32_t>(h)) << x << ", " << y;
        EXPECT_EQ(out[3 * i + 1], ComputeHashPrelude::svHashMix(input[2 * i])) << x;
        EXPECT_EQ(out[3 * i + 2], ComputeHashPrelude::svHashBits(x)) << x;
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
    }
    // The two zeros have different bit patterns, yet must hash alike as x.
    EXPECT_EQ(ComputeHashPrelude::hash21(-0.0f, 3), ComputeHashPrelude::hash21(0.0f, 3));
    EXPECT_EQ(ComputeHashPrelude::svHashMix(0), 0u);
}

TEST(SimulationClampTest, NaNBecomesZeroAndInfinitiesEndAtTheBounds) {
    LUMETRA_REQUIRE_GPU();
    std::string source = std::string("// @SIM_CLAMP@\n") + buffers + R"(
void sanitize() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(inputs.length())) return;
    float v = uintBitsToFloat(inputs[i]);
    outputs[4u * i] = floatBitsToUint(simSanitize1(v, 0.0, 1.0));
    outputs[4u * i + 1u] = floatBitsToUint(simSanitize1(v, 0.2, 1.0));
    vec3 t = simSanitize3(vec3(v, 0.5, -v), -1.0, 1.0);
    outputs[4u * i + 2u] = floatBitsToUint(t.x);
    outputs[4u * i + 3u] = floatBitsToUint(t.z);
})";
    std::string expanded = SimulationClamp::expanded(source);
    // A marker still present would mean that the snippet defining simSanitize1 and simSanitize3
    // was not put in.
    EXPECT_EQ(expanded.find(SimulationClamp::marker), std::string::npos);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        float unit, raisedFloor, x, negatedX;
    };
    // NaN turns into 0 before the bounds apply, so with a floor of 0.2 it ends at 0.2. For -3 the
    // vector holds -3 and 3, which end at -1 and 1.
    const std::vector<Case> cases = {
        {nan, 0, 0.2f, 0, 0},   {inf, 1, 1, 1, -1},
        {-inf, 0, 0.2f, -1, 1}, {0.5f, 0.5f, 0.5f, 0.5f, -0.5f},
        {2, 1, 1, 1, -1},       {-3, 0, 0.2f, -1, 1},
    };
    std::vector<std::uint32_t> input;
    for (const Case& c : cases) {
        input.push_back(std::bit_cast<std::uint32_t>(c.v));
    }
    auto out = runKernel(expanded, "sanitize", input, cases.size() * 4);
    ASSERT_EQ(out.size(), cases.size() * 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Compared as floats, so -0 passes where 0 is expected.
        EXPECT_EQ(std::bit_cast<float>(out[4 * i]), c.unit) << c.v;
        EXPECT_EQ(std::bit_cast<float>(out[4 * i + 1]), c.raisedFloor) << c.v;
        EXPECT_EQ(std::bit_cast<float>(out[4 * i + 2]), c.x) << c.v;
        EXPECT_EQ(std::bit_cast<float>(out[4 * i + 3]), c.negatedX) << c.v;
    }
}

}  // namespace
}  // namespace lumetra
