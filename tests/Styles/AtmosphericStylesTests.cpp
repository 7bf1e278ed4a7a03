/*
 * Renders each listed particle recipe on the GPU and compares pixels, first between two ways of
 * applying it and then between two moments in time. A last test needs no rendering: it checks the
 * translation that the noise drift yields for given speeds and times. The two rendering tests
 * share one table of recipes, so a recipe added there gets both checks.
 */
#include "Styles/ParticleRecipe.h"
#include "Styles/StyleSupport.h"
#include "TestSupport/BuiltinStyleList.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

struct Recipe {
    const char* name;
    // Bound by reference, so the table holds no copy and the recipe object must outlive it.
    const ParticleRecipe& recipe;
};
const Recipe recipes[] = {{"floating dust", ParticleRecipe::floatingDust},
                          {"cinematic dust", ParticleRecipe::cinematicDust},
                          {"ash", ParticleRecipe::ash},
                          {"embers", ParticleRecipe::embers}};

TEST(ParticleRecipe, OnePassGivesWhatTheFiltersGiveOneByOne) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 96, 54};
    Image picture = testing::cameraLikePicture(96, 54);
    for (const Recipe& r : recipes) {
        for (double time : {3.7}) {
            StyleContext ctx;
            ctx.time = time;
            auto fused = testing::renderFloat(r.recipe.apply(picture, ctx), frame);
            auto steps = testing::renderFloat(r.recipe.applyStepByStep(picture, ctx), frame);
            double worst = 0;
            for (std::size_t i = 0; i < fused.size(); ++i) {
                worst = std::max(worst, double(std::abs(fused[i] - steps[i])));
            }
            // The renders are compared as floats, so a difference smaller than one 8-bit step is
            // still measured before this limit is applied.
            EXPECT_LT(worst, 1.0 / 255) << r.name << " at " << time << " s";
        }
    }
}

TEST(ParticleRecipe, SpecksDriftAtTheirSpeedInUnits) {
    LUMETRA_REQUIRE_GPU();
    // On black the specks are all there is; a second later the field has moved by the velocity
    // times the unit scale (here 2: a 3840-wide frame).
    Image black = Image::constantColor(Color::black()).cropped({0, 0, 3840, 2160});
    for (const Recipe& r : recipes) {
        StyleContext now, later;
        now.unitScale = later.unitScale = 2;
        now.time = 10;
        later.time = 11;
        double dx = r.recipe.velocityX * 2, dy = r.recipe.velocityY * 2;
        const Rect window{1500, 900, 48, 48};
        auto a = testing::renderRGBA8(r.recipe.apply(black, now), window);
        // The window moves with the field, so the same speck should land at the same index in both
        // buffers. A velocityX of 3, for example, shifts it 6 pixels.
        auto b = testing::renderRGBA8(r.recipe.apply(black, later),
                                      {window.x + dx, window.y + dy, 48, 48});
        int lit = 0;
        for (std::size_t i = 0; i < a.size(); i += 4) {
            lit += a[i] > 0 || a[i + 1] > 0;
        }
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
        EXPECT_LE(worst, 1) << r.name;
        // Without this, two entirely black windows would match and pass.
        EXPECT_GT(lit, 0) << r.name << " shows specks";
    }
}

TEST(NoiseDrift, WrapsEachOffsetAt10000PixelsKeepingItsSign) {
    struct Case {
        double speed, time, x, y;
    };
    // At speed 48 and time 331, x travels 15888 and wraps to 5888, while y travels -10009.44 and
    // wraps to -9.44, still negative. At 208.5 only x has passed 10000, so the axes wrap
    // independently.
    for (Case c : {Case{48, 1, 48, -30.24}, Case{48, 208.5, 48 * 208.5 - 10000, -0.63 * 48 * 208.5},
                   Case{48, 331, 48 * 331 - 10000, -0.63 * 48 * 331 + 10000},
                   Case{7, 1500, 10500 - 10000, -0.63 * 7 * 1500}}) {
        AffineTransform t = StyleSupport::noiseDrift(c.speed, c.time);
        EXPECT_NEAR(t.tx, c.x, 1e-6) << c.speed << " at " << c.time;
        EXPECT_NEAR(t.ty, c.y, 1e-6) << c.speed << " at " << c.time;
    }
}

}  // namespace
}  // namespace lumetra
