#include "Styles/UnitScale.h"
#include "TestSupport/PaletteGradeReference.h"
#include "Visualizers/StageShowPackReference.h"
#include "Visualizers/StageShowPackTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using testing::glsl::vec2;
using testing::glsl::vec4;
namespace reference = testing::StageShowPackReference;

reference::Inputs inputsOf(const ConcertKernelVisualizer& look, const VisualizerFrame& frame) {
    reference::Inputs in;
    const double scale = unitScale(frame.extent.width);
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        in.values[i] = float(look.effectiveValue(i, scale));
    }
    in.width = float(frame.extent.width);
    in.height = float(frame.extent.height);
    in.time = float(frame.time);
    in.beat = float(frame.beatPulse());
    return in;
}

// Every value moved elsewhere in its range, differently for each look.
void setOtherValues(ConcertKernelVisualizer& look, int lookIndex) {
    for (std::size_t i = 0; i < look.specs().size(); ++i) {
        const ConcertKernelParameter& spec = look.specs()[i];
        double k = std::fmod(0.618034 * double(i + 1 + 7 * std::size_t(lookIndex)), 1.0);
        double value = spec.range.lowerBound + (spec.range.upperBound - spec.range.lowerBound) * k;
        testing::setParameter(look, spec.pixel ? spec.id + "Units" : spec.id, value);
    }
}

// Each kernel against its formula written out in C++, on the 64 × 36 test picture, at 48
// pixels: kernel alone (palette amount 0) at the defaults and at other values, each at two
// moments; then kernel and grade at the defaults. Tolerances: 0.002 + 0.2 % for the kernel
// (half-float targets, the driver's sin, pow and filtering), 0.004 after the grade (its input
// is a half-float intermediate).
TEST(StageShowPackKernels, EachKernelComputesItsFormulaAndIsGradedInPaletteOne) {
    LUMETRA_REQUIRE_GPU();
    const auto& picture = testing::kernelTestPicture();
    const int w = picture.width(), h = picture.height();
    const auto pixels = testing::spreadPixels(w, h, 48);
    // (time, beat position): beat pulses 0.3 and 0.84.
    const std::pair<double, double> moments[] = {{1.37, 3.15}, {4.61, 7.58}};
    const auto palette = testing::paletteColours(1);
    int index = 0;
    for (const auto& look : testing::stageShowPack()) {
        ASSERT_TRUE(look);
        auto compare = [&](const std::string& what, double time, double position, bool graded) {
            VisualizerFrame frame = testing::stageFrame(picture.image(), time, position);
            auto rendered = testing::renderLayer(*look, frame, frame.extent);
            auto kernel = reference::formula(look->id(), picture, inputsOf(*look, frame));
            ASSERT_TRUE(kernel) << look->id();
            testing::KernelFormula formula = kernel;
            float tolerance = 2e-3f, relative = 2e-3f;
            if (graded) {
                formula = [&](vec2 c) {
                    vec4 k = kernel(c);
                    auto g = testing::paletteGradeReference({k.x, k.y, k.z, k.w}, palette, 0.6,
                                                            1.08, 1.0);
                    return vec4{float(g[0]), float(g[1]), float(g[2]), float(g[3])};
                };
                tolerance = 4e-3f;
                relative = 0;
            }
            auto bad =
                testing::kernelMismatches(rendered, w, h, pixels, formula, tolerance, relative);
            EXPECT_TRUE(bad.empty()) << look->id() << ", " << what << " at t " << time << ":\n"
                                     << testing::describe(bad);
        };
        ASSERT_EQ(look->paletteIndex, 1);
        ASSERT_EQ(look->paletteAmount, 0.6);
        compare("kernel and grade", moments[0].first, moments[0].second, true);
        look->paletteAmount = 0;
        for (auto [time, position] : moments) {
            compare("defaults", time, position, false);
        }
        setOtherValues(*look, index++);
        for (auto [time, position] : moments) {
            compare("other values", time, position, false);
        }
    }
}

}  // namespace
}  // namespace lumetra
