/*
 * Checks two ways in which host code and GLSL must agree: the byte layout of records and the names
 * of kernels. For layouts, each table entry supplies block declarations that are compiled into a
 * tiny compute program, and the block found there is compared with a list of host fields and a
 * record size. The outcome is either success or one message, matched word for word. For kernels, a
 * library compiled from several functions is asked which names it can turn into programs.
 */
#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/RecordLayout.h"
#include "Platform/GPU/ShaderProgram.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace lumetra {
namespace {

// Host records as a Metal-style layout writes them.
struct Good {
    // Offsets are size 0, time 8, _pad0 12, tint 16, axis 32 and gain 44, 48 bytes in all. The
    // std140 block below has the same ones.
    float size[2];
    float time;
    // Fills the gap before tint, which std140 aligns to 16 bytes as a vec4.
    float _pad0;
    float tint[4];
    // Three floats and no pad: std140 lets a scalar follow a vec3 directly, so gain shares its
    // 16-byte slot.
    float axis[3];
    float gain;
};
// float3 in a 16-byte slot, the scalar after it in the next one.
struct ColorThenGain {
    // Four floats, where the shader's vec3 takes 12 bytes and puts gain at offset 12 rather than
    // 16.
    float color[4];
    float gain;
    float _pad[3];
};
// Packed 4 bytes apart, while std140 spaces array elements 16 bytes apart.
struct Weights {
    float weights[4];
};
// 8 + 8 + 16 = 32 bytes, a multiple of 16, so the stride is the same under std430 and std140. It
// serves in both kinds of block.
struct Agent {
    float pos[2];
    float vel[2];
    float color[4];
};
// GLSL places life at offset 12, right behind a vec3; here it is at 16.
struct Particle {
    float pos[4];
    float life;
    float _pad[3];
};
// 12 bytes, so a std140 array of them, rounded up to 16 per record, drifts from the host's by 4
// bytes an element.
struct Dot {
    float pos[2];
    float life;
};

// The use expression must yield a float, as it is assigned to sink. Storing it keeps the compiler
// from dropping the block under test as unused. Sink sits at binding 7, away from binding 0 that
// the declarations take. After a compile error the result is null.
std::unique_ptr<ShaderProgram> program(const std::string& declarations, const std::string& use) {
    auto made =
        ShaderProgram::compute("#version 450 core\nlayout(local_size_x = 1) in;\n" + declarations +
                               "\nlayout(std430, binding = 7) buffer Sink { float sink; };\n"
                               "void main() { sink = " +
                               use + "; }\n");
    EXPECT_TRUE(made) << made.error().description();
    return made ? std::move(*made) : nullptr;
}

const char* goodBlock = R"(layout(std140, binding = 0) uniform Good {
    vec2 size; float time; float _pad0; vec4 tint; vec3 axis; float gain; } u;)";

// The pad is listed as well, because the shader declares it as a member and any member without a
// host field is reported.
std::vector<RecordField> goodFields() {
    return {LUMETRA_RECORD_FIELD(Good, size),  LUMETRA_RECORD_FIELD(Good, time),
            LUMETRA_RECORD_FIELD(Good, _pad0), LUMETRA_RECORD_FIELD(Good, tint),
            LUMETRA_RECORD_FIELD(Good, axis),  LUMETRA_RECORD_FIELD(Good, gain)};
}

// Messages are compared whole, so rewording one in the check means changing it here too.
TEST(RecordLayoutTest, AMatchingRecordPassesAndEachKindOfSlipIsNamed) {
    LUMETRA_REQUIRE_GPU();
    using Kind = RecordBlock::Kind;
    struct Case {
        std::string what;
        std::string declarations;
        // The third name, where given, is the array inside the block whose elements are the
        // records. Without it the block itself is the record.
        RecordBlock block;
        std::vector<RecordField> fields;
        // Compared with the block's size, or with the distance between elements when the block
        // holds an array of records.
        std::size_t recordSize;
        // Empty: the check passes.
        std::string error;
        // What the kernel reads, so that the block is active.
        std::string use = "u.size.x";
    };
    // Where several things differ, one message is expected. ColorThenGain is off in both color and
    // gain, but color is named. With gainz the shader's member is reported at offset 44, not the
    // host's unmatched gain. Dot's fields agree at offsets 0 and 8, which leaves the stride of 16
    // against 12 as its only slip.
    std::vector<Case> cases = {
        {"uniform block with pads",
         goodBlock,
         {Kind::uniform, "Good"},
         goodFields(),
         sizeof(Good),
         ""},
        {"scalar after a vec3",
         "layout(std140, binding = 0) uniform ColorThenGain { vec3 color; float gain; } u;",
         {Kind::uniform, "ColorThenGain"},
         {LUMETRA_RECORD_FIELD(ColorThenGain, color), LUMETRA_RECORD_FIELD(ColorThenGain, gain)},
         sizeof(ColorThenGain),
         "'color' takes 1 × 12 bytes in the shader, 1 × 16 in the host record",
         "u.gain"},
        {"member the host does not write",
         "layout(std140, binding = 0) uniform Good { vec2 size; float time; float _pad0; vec4 "
         "tint; vec3 axis; float gain; float extra; } u;",
         {Kind::uniform, "Good"},
         goodFields(),
         sizeof(Good),
         "'Good.extra' at offset 48 is not written by the host"},
        {"float array in std140",
         "layout(std140, binding = 0) uniform Weights { float weights[4]; } u;",
         {Kind::uniform, "Weights"},
         {LUMETRA_RECORD_ARRAY(Weights, weights)},
         sizeof(Weights),
         "'weights' takes 4 × 16 bytes in the shader, 4 × 4 in the host record",
         "u.weights[1]"},
        {"host field missing from the shader",
         "layout(std140, binding = 0) uniform Good { vec2 size; float time; float _pad0; vec4 "
         "tint; vec3 axis; float gainz; } u;",
         {Kind::uniform, "Good"},
         goodFields(),
         sizeof(Good),
         "'Good.gainz' at offset 44 is not written by the host"},
        {"record larger than the block",
         goodBlock,
         {Kind::uniform, "Good"},
         goodFields(),
         64,
         "block 'Good' holds 48 bytes, the host record 64"},
        {"storage records",
         "struct Agent { vec2 pos; vec2 vel; vec4 color; };\n"
         "layout(std430, binding = 0) buffer Agents { Agent agents[]; };",
         {Kind::storage, "Agents", "agents"},
         {LUMETRA_RECORD_FIELD(Agent, pos), LUMETRA_RECORD_FIELD(Agent, vel),
          LUMETRA_RECORD_FIELD(Agent, color)},
         sizeof(Agent),
         "",
         "agents[0].vel.y"},
        {"storage record with a vec3 slot",
         "struct Particle { vec3 pos; float life; };\n"
         "layout(std430, binding = 0) buffer Particles { Particle particles[]; };",
         {Kind::storage, "Particles", "particles"},
         {LUMETRA_RECORD_FIELD(Particle, pos), LUMETRA_RECORD_FIELD(Particle, life),
          LUMETRA_RECORD_ARRAY(Particle, _pad)},
         sizeof(Particle),
         "'pos' takes 1 × 12 bytes in the shader, 1 × 16 in the host record",
         "particles[0].life"},
        {"uniform block of records",
         "struct Agent { vec2 pos; vec2 vel; vec4 color; };\n"
         "layout(std140, binding = 0) uniform Agents { Agent agents[4]; };",
         {Kind::uniform, "Agents", "agents"},
         {LUMETRA_RECORD_FIELD(Agent, pos), LUMETRA_RECORD_FIELD(Agent, vel),
          LUMETRA_RECORD_FIELD(Agent, color)},
         sizeof(Agent),
         "",
         "agents[2].vel.y"},
        {"uniform records that std140 rounds up to 16 bytes",
         "struct Dot { vec2 pos; float life; };\n"
         "layout(std140, binding = 0) uniform Dots { Dot dots[4]; };",
         {Kind::uniform, "Dots", "dots"},
         {LUMETRA_RECORD_FIELD(Dot, pos), LUMETRA_RECORD_FIELD(Dot, life)},
         sizeof(Dot),
         "records of 'dots' are 16 bytes apart in the shader, 12 in the host",
         "dots[3].life"},
        {"no such block",
         goodBlock,
         {Kind::uniform, "Other"},
         goodFields(),
         sizeof(Good),
         "no active block 'Other'"},
    };
    for (const Case& c : cases) {
        auto p = program(c.declarations, c.use);
        // Ends the test at the first declarations that do not compile, since the program is
        // dereferenced next.
        ASSERT_TRUE(p) << c.what;
        auto result = checkRecordLayout(*p, c.block, c.fields, c.recordSize);
        if (c.error.empty()) {
            // The streamed text is evaluated only if the expectation fails, so error() is not
            // called on a success.
            EXPECT_TRUE(result) << c.what << ": " << result.error();
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        }
    }
}

// The source mixes a helper that returns a float, a kernel with unusual spacing and two names
// where one begins the other, to pin down how functions are recognized.
TEST(ComputeLibraryTest, KernelsAreVoidFunctionsAndEachBecomesAProgramOfItsOwn) {
    LUMETRA_REQUIRE_GPU();
    auto library = ComputeLibrary::compile(R"(
layout(std430, binding = 0) buffer Out { float v[]; };
float helper(float x) { return x * 2.0; }
void stepA() { v[0] = helper(1.0); }
void   stepB ( ) { v[1] = 3.0; }
void stepAWide() { v[2] = 4.0; })");
    ASSERT_TRUE(library) << library.error().description();
    for (const char* name : {"stepA", "stepB", "stepAWide"}) {
        EXPECT_TRUE((*library)->hasFunction(name)) << name;
        EXPECT_TRUE((*library)->makeComputePipeline(name)) << name;
    }
    // helper exists but is not void, and step is only the start of real names, so names have to
    // match whole.
    for (const char* name : {"helper", "step", "stepC", ""}) {
        EXPECT_FALSE((*library)->hasFunction(name)) << name;
    }
    auto missing = (*library)->makeComputePipeline("stepC");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().infoLog, "no kernel 'void stepC()' in the source");

    // An error in the compute stage already fails compile(), before any pipeline is asked for.
    auto broken = ComputeLibrary::compile("void stepA() { undefinedName = 1; }");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().stage, "compute");
    // The log's wording depends on the driver, so only the identifier is looked for.
    EXPECT_NE(broken.error().infoLog.find("undefinedName"), std::string::npos);
}

}  // namespace
}  // namespace lumetra
