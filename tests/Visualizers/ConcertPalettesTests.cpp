/*
 * Checks palette grading by rendering a one-row image of fixed pixels on the GPU and comparing it
 * with a reference computed on the CPU. The row and the expected values come from the same inputs
 * array, so a pixel's x position is its index there. That one comparison serves the direct apply
 * call, the visualizer and the map style. The closing tests swap the shared kernel and count
 * program compiles, so they must put the shared state back before other tests grade anything.
 */
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/ShaderPrewarmer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PaletteGradeReference.h"
#include "Visualizers/ConcertPalettes.h"
#include "Visualizers/PaletteGradeVisualizer.h"
#include "Visualizers/PaletteMapStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumetra {
namespace {

using RGB = ConcertPalette::RGB;
using Pixel = testing::GradePixel;
using testing::paletteGradeReference;

std::array<RGB, 4> coloursOf(std::size_t index) {
    return testing::paletteColours(index);
}

// The expected colours at morph 0.5. Both palettes are local copies, so averaging into x leaves
// the palette table unchanged.
std::array<RGB, 4> halfway(std::size_t a, std::size_t b) {
    auto x = coloursOf(a), y = coloursOf(b);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            x[k][i] = (x[k][i] + y[k][i]) / 2;
        }
    }
    return x;
}

// Greys and colours across the ramp's bands, a translucent pixel and a transparent one.
const std::vector<Pixel> inputs = {
    {0, 0, 0, 1},       {0.1, 0.05, 0.2, 1},   {0.3, 0.35, 0.3, 1},
    {0.5, 0.5, 0.5, 1}, {0.9, 0.2, 0.1, 1},    {0.75, 0.8, 0.7, 1},
    {1, 1, 1, 1},       {0.3, 0.2, 0.25, 0.5}, {0, 0, 0, 0},
};

Image inputRow() {
    std::vector<float> rgba;
    for (const Pixel& p : inputs) {
        rgba.insert(rgba.end(), {float(p[0]), float(p[1]), float(p[2]), float(p[3])});
    }
    return testing::floatImage(int(inputs.size()), 1, rgba);
}

// The image must have been graded from inputRow(), since the reference reads inputs by x. Values
// are compared in 8-bit steps with one step of slack for GPU rounding: a wanted 0.5 becomes 127.5,
// rounds to 128, and 127 to 129 pass.
void expectGrade(const Image& graded, const std::array<RGB, 4>& colours, double amount,
                 double contrast, double brightness, const std::string& what) {
    int w = int(inputs.size());
    auto p = testing::renderRGBA8(graded, {0, 0, double(w), 1});
    for (int x = 0; x < w; ++x) {
        Pixel want =
            paletteGradeReference(inputs[std::size_t(x)], colours, amount, contrast, brightness);
        auto got = testing::pixelAt(p, w, 1, x, 0);
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_LE(std::abs(got[c] - std::round(want[c] * 255)), 1)
                << what << ": pixel " << x << " channel " << c;
        }
    }
}

// The position in this list is what the palette index selects, and tests below rely on it with
// literal numbers such as 6 and 11. Reordering the palettes would change the look of every index
// that moved.
TEST(ConcertPalettes, TwelvePalettesInTheirStableOrder) {
    std::vector<std::string_view> names;
    for (const auto& p : ConcertPalettes::all()) {
        names.push_back(p.name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "Mono Reactor", "A Thousand Suns", "Infrared", "Industrial Amber",
                         "Toxic Green", "Magenta Cyan Split", "Bleached Ghost", "Emergency Red",
                         "Chrome Cold", "Ultraviolet", "Sodium Vapor", "Deep Ocean"}));
}

TEST(ConcertPalettes, GradeTakesTheNearestPaletteAndMorphsTowardTheNext) {
    LUMETRA_REQUIRE_GPU();
    Image row = inputRow();
    Rect extent{0, 0, double(inputs.size()), 1};
    struct Case {
        double index, morph;
        std::array<RGB, 4> colours;
        const char* what;
    };
    // The index is rounded and limited to 0..11 before the morph is applied, so its fraction never
    // blends: 3.6 starts from palette 4 and a full morph ends at 5. The morph is limited to 0..1,
    // and its target wraps, so 11 + 1 leads to 0.
    const Case cases[] = {
        {1, 0, coloursOf(1), "1"},
        {3.6, 0, coloursOf(4), "3.6 is palette 4"},
        {3.6, 1, coloursOf(5), "3.6 morphed fully is palette 5"},
        {2.5, 0, coloursOf(3), "2.5 rounds away from zero"},
        {2.49, 0, coloursOf(2), "2.49"},
        {-3, 0, coloursOf(0), "-3 is the first"},
        {40, 0, coloursOf(11), "40 is the last"},
        {11, 1, coloursOf(0), "the last morphs into Mono Reactor"},
        {11, 0.5, halfway(11, 0), "half way from Deep Ocean to Mono Reactor"},
        {6, -0.4, coloursOf(6), "morph below 0"},
        {6, 1.7, coloursOf(7), "morph above 1"},
    };
    for (const Case& c : cases) {
        // Amount, contrast and brightness stay fixed, so a mismatch here points to how the index
        // and morph were resolved.
        expectGrade(ConcertPalettes::apply(row, extent, c.index, c.morph, 0.8, 1.15, 1.1),
                    c.colours, 0.8, 1.15, 1.1, c.what);
    }
    // Past the palette colours before saturation, and a weak contrast.
    expectGrade(ConcertPalettes::apply(row, extent, 9, 0, 1.5, 0.4, 2.0), coloursOf(9), 1.5, 0.4,
                2.0, "amount 1.5");
}

TEST(ConcertPalettes, BlackLumaHalfAmountAndTransparencyEdges) {
    LUMETRA_REQUIRE_GPU();
    const Rect one{0, 0, 1, 1};
    // Reads the pixel back as floats because the tolerances below, 1e-3 and 1e-4, are finer than
    // one 8-bit step of about 0.0039.
    auto pixel = [&](const Image& image) {
        auto v = testing::renderFloat(image, one);
        return Pixel{v[0], v[1], v[2], v[3]};
    };
    Image black = Image::constantColor(Color::black()).cropped(one);
    const RGB& shadow = ConcertPalettes::all()[6].shadow;  // Bleached Ghost: a light shadow
    // Black has zero luma, so it must land on the shadow colour at either contrast; that is why
    // contrast is absent from the expected value.
    for (double contrast : {1.0, 2.5}) {
        Pixel got = pixel(ConcertPalettes::apply(black, one, 6, 0, 0.8, contrast, 1.3));
        for (std::size_t i = 0; i < 3; ++i) {
            // The black source adds nothing to the mix, which leaves the graded colour times the
            // amount. The factors give 1.3 × 0.72 × 0.8 = 0.7488, so a shadow channel of 0.5 would
            // be expected at about 0.374.
            EXPECT_NEAR(got[i], shadow[i] * 1.3 * 0.72 * 0.8, 1e-3) << "contrast " << contrast;
        }
    }
    // Mid grey is the pivot of the contrast curve: weaker or stronger contrast must give the same
    // colour as contrast 1.
    Image grey = Image::constantColor({0.5f, 0.5f, 0.5f, 1}).cropped(one);
    Pixel atOne = pixel(ConcertPalettes::apply(grey, one, 2, 0, 1, 1, 1));
    for (double contrast : {0.4, 1.7, 2.5}) {
        Pixel got = pixel(ConcertPalettes::apply(grey, one, 2, 0, 1, contrast, 1));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], atOne[i], 1e-4) << "contrast " << contrast;
        }
    }

    // An equal node means apply returned its input without adding a pass. The limit is inclusive:
    // an amount of 0.001 is skipped, while 0.0011 already grades.
    EXPECT_EQ(ConcertPalettes::apply(grey, one, 2, 0, 0.001, 1, 1).node(), grey.node());
    EXPECT_NE(ConcertPalettes::apply(grey, one, 2, 0, 0.0011, 1, 1).node(), grey.node());
    const double nan = std::nan("");
    // A NaN index or an infinite brightness also returns the input's own node instead of drawing
    // with a non-finite value.
    EXPECT_EQ(ConcertPalettes::apply(grey, one, nan, 0, 1, 1, 1).node(), grey.node());
    EXPECT_EQ(ConcertPalettes::apply(grey, one, 2, 0, 1, 1, INFINITY).node(), grey.node());

    // A transparent pixel stays transparent black, however strong the grade: composited over a
    // picture it must change nothing there.
    Image clear = Image::constantColor(Color::clear()).cropped(one);
    Image graded = ConcertPalettes::apply(clear, one, 6, 0, 1.5, 1, 2);
    EXPECT_EQ(pixel(graded), (Pixel{0, 0, 0, 0}));
    Image under = Image::constantColor({0.2f, 0.4f, 0.6f, 1}).cropped(one);
    auto over = testing::renderRGBA8(graded.composited(CompositeMode::sourceOver, under), one);
    // The picture beneath, unchanged: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
    EXPECT_EQ(testing::pixelAt(over, 1, 1, 0, 0), (std::array<int, 4>{51, 102, 153, 255}));
}

TEST(PaletteGradeVisualizer, IsAHiddenSourceOverLayerWithFiveParameters) {
    auto look = std::make_shared<PaletteGradeVisualizer>();
    EXPECT_EQ(look->id(), "viz-palette-grade");
    EXPECT_EQ(look->name(), "Palette Grade");
    EXPECT_FALSE(look->isVisibleInLibrary());
    EXPECT_FALSE(look->usesPersonMask());
    EXPECT_EQ(look->performanceCost(), PerformanceCost::medium);
    EXPECT_EQ(look->blend(), VisualizerBlend::sourceOver);
    struct Row {
        const char* id;
        const char* title;
        ParameterRange range;
        const char* format;
        double originalDefault;
        // Points into the visualizer's own grade, so the test can tell whether a setter wrote the
        // member belonging to its row.
        double* field;
    };
    PaletteGrade& g = look->grade;
    const Row rows[] = {
        {"paletteIndex", "Palette 0-11", {0, 11}, "%.0f", 1, &g.paletteIndex},
        {"morph", "Morph To Next", {0, 1}, "%.2f", 0, &g.morph},
        {"amount", "Color Amount", {0, 1.5}, "%.2f", 0.85, &g.amount},
        {"contrast", "Palette Contrast", {0.4, 2.5}, "%.2f", 1.15, &g.contrast},
        {"brightness", "Palette Bright", {0.2, 2}, "%.2f", 1.0, &g.brightness},
    };
    auto params = look->parameters();
    // Stops the test on a size mismatch, because the loop indexes rows by the parameter count.
    ASSERT_EQ(params.size(), std::size(rows));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(params[i].id, r.id);
        EXPECT_EQ(params[i].title, r.title);
        EXPECT_EQ(params[i].range, r.range) << r.id;
        EXPECT_EQ(params[i].format, r.format);
        EXPECT_EQ(params[i].originalDefault, r.originalDefault) << r.id;
        EXPECT_EQ(params[i].get(), r.originalDefault) << r.id;
        EXPECT_TRUE(params[i].isVisibleInLibrary);
        // −7 lies outside all five ranges, so a setter that clamped would be caught; brightness,
        // for one, would come back as 0.2. The default is read above, before this overwrites it.
        params[i].set(-7);  // stored as given
        EXPECT_EQ(*r.field, -7) << r.id;
    }
}

TEST(PaletteGradeVisualizer, GradesTheUpstreamPictureOverTheFrame) {
    LUMETRA_REQUIRE_GPU();
    auto look = std::make_shared<PaletteGradeVisualizer>();
    // In order: index, morph, amount, contrast, brightness. 4.4 rounds to palette 4, and the morph
    // then goes a quarter of the way to palette 5.
    look->grade = {4.4, 0.25, 1.2, 0.9, 1.4};
    VisualizerFrame frame;
    frame.upstream = inputRow();
    frame.extent = {0, 0, double(inputs.size()), 1};
    auto layer = look->render(frame);
    ASSERT_TRUE(layer);
    auto colours = coloursOf(4);
    auto next = coloursOf(5);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            // A quarter step from the current colour: a channel going from 0.2 to 0.6 is expected
            // at 0.3.
            colours[k][i] += 0.25 * (next[k][i] - colours[k][i]);
        }
    }
    expectGrade(*layer, colours, 1.2, 0.9, 1.4, "visualizer");
}

TEST(PaletteMapStyle, GradesThePictureWithItsFiveValues) {
    LUMETRA_REQUIRE_GPU();
    auto style = std::make_shared<PaletteMapStyle>();
    // The style has defaults of its own: amount 0.75 and contrast 1.12, against 0.85 and 1.15 in
    // the visualizer.
    expectGrade(style->apply(inputRow(), {}), coloursOf(1), 0.75, 1.12, 1.0, "defaults");
    style->grade.amount = 0.001;
    Image row = inputRow();
    EXPECT_EQ(style->apply(row, {}).node(), row.node());
}

TEST(ConcertPalettes, WarmUpCompilesThePaletteKernelFirstAndTheMainThreadCompilesNothing) {
    LUMETRA_REQUIRE_GPU();
    ConcertPalettes::replaceKernelSourceForTesting(std::nullopt);  // a fresh, uncompiled kernel
    // If the flag were already set, the check after the warm-up would pass without proving that
    // the kernel step ran first.
    ASSERT_FALSE(ConcertPalettes::prewarmFlag().isDone());
    ConcertPalettes::installWarmUpStep();
    bool flagBeforeVisualizers = false;
    ShaderPrewarmer::prewarmInBackground(
        {[&] { flagBeforeVisualizers = ConcertPalettes::prewarmFlag().isDone(); }});
    // The queued closure writes a local by reference, so the queue has to be drained before that
    // local is read or goes out of scope.
    ShaderPrewarmer::queue().drain();
    // Removes the installed step, so later prewarms in this process do not run it.
    ShaderPrewarmer::setPaletteKernelStep({});
    EXPECT_TRUE(flagBeforeVisualizers);

    Image row = inputRow();
    testing::imageRenderer();  // its own copy program is made with it
    // Counted after the renderer exists, so its own program is not mistaken for a palette compile
    // on this thread.
    auto compiled = ShaderProgram::compiledCount();
    testing::renderRGBA8(PaletteGrade{}.apply(row, {0, 0, 9, 1}), {0, 0, 9, 1});
    EXPECT_EQ(ShaderProgram::compiledCount(), compiled) << "compiled on the warm-up thread";
}

TEST(ConcertPalettes, FailedCompileIsLoggedOnceAndEveryGradePassesThrough) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    // A bare return in a function that must yield a vec4 is invalid GLSL, which forces the compile
    // to fail.
    ConcertPalettes::replaceKernelSourceForTesting(
        "vec4 concertPaletteGrade(Sampler image) { return ; }");
    auto visualizer = std::make_shared<PaletteGradeVisualizer>();
    auto style = std::make_shared<PaletteMapStyle>();
    VisualizerFrame frame;
    frame.upstream = inputRow();
    frame.extent = {0, 0, 9, 1};
    auto before = ShaderProgram::compiledCount();
    std::uint64_t afterFirst = 0;
    // Direct apply, visualizer, style and prewarm all ask for the kernel in each round. The count
    // is taken after the first round; a retry in the later two would raise it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ConcertPalettes::apply(frame.upstream, frame.extent, 3, 0, 1, 1, 1).node(),
                  frame.upstream.node());
        EXPECT_EQ(visualizer->render(frame)->node(), frame.upstream.node());
        EXPECT_EQ(style->apply(frame.upstream, {}).node(), frame.upstream.node());
        visualizer->prewarm();
        if (i == 0) {
            afterFirst = ShaderProgram::compiledCount();
        }
    }
    EXPECT_GT(afterFirst, before) << "tried";
    EXPECT_EQ(ShaderProgram::compiledCount(), afterFirst) << "once";
    EXPECT_EQ(log.count(LogCategory::render, "[ConcertPalette] GLSL compile failed: "), 1u);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(ConcertPalettes::paletteKernel(), nullptr);
    EXPECT_FALSE(ConcertPalettes::prewarmFlag().isDone());
    // Restores the built-in source; with the broken one left in place, later grades would pass
    // through ungraded.
    ConcertPalettes::replaceKernelSourceForTesting(std::nullopt);
}

}  // namespace
}  // namespace lumetra
