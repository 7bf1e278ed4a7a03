/*
 * Checks how a person mask steers a style. The first test covers the two building blocks: turning
 * the mask's brightness into alpha, and mixing two pictures by it. The others run the blur and
 * darken styles with no mask, with even grey masks and with a mask that covers half the picture,
 * and compare the pixels with formulas.
 */
#include "Platform/Image/ImageFilters.h"
#include "Render/PersonMaskCompositing.h"
#include "Styles/PersonBlurStyle.h"
#include "Styles/PersonDarkenStyle.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumetra {
namespace {

TEST(PersonMaskCompositing, AlphaIsTheMaskLumaAndTheBlendMixesByIt) {
    LUMETRA_REQUIRE_GPU();
    // White, black, grey, red, green, blue, a translucent grey and a transparent pixel.
    std::vector<float> mask = {1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1,    1, 0, 0, 1,
                               0, 1, 0, 1, 0, 0, 1, 1, 0.3f, 0.3f, 0.3f, 0.5f, 0, 0, 0, 0};
    // Pure red, green and blue show the three luma weights. The translucent grey gives 0.3 / 0.5 =
    // 0.6, so colour is divided by alpha before it is weighed. The transparent pixel has no alpha
    // to divide by and must give 0.
    const double luma[] = {1, 0, 0.5, 0.299, 0.587, 0.114, 0.6, 0};
    Image m = testing::floatImage(8, 1, mask);
    auto alpha = testing::renderFloat(PersonMaskCompositing::alphaFromLuminance(m), {0, 0, 8, 1});
    for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(alpha[std::size_t(x * 4 + 3)], luma[x], 1e-4) << "pixel " << x;
        EXPECT_EQ(alpha[std::size_t(x * 4)], 0.0f);
    }
    Image red = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 8, 1});
    Image blue = Image::constantColor({0, 0, 1, 1}).cropped({0, 0, 8, 1});
    auto mixed = testing::renderFloat(PersonMaskCompositing::blend(red, blue, m), {0, 0, 8, 1});
    for (int x = 0; x < 8; ++x) {
        // Red is left only from the first picture and blue only from the second, so the two
        // channels read out both shares of the mix.
        EXPECT_NEAR(mixed[std::size_t(x * 4)], luma[x], 1e-3) << "pixel " << x;
        EXPECT_NEAR(mixed[std::size_t(x * 4 + 2)], 1 - luma[x], 1e-3) << "pixel " << x;
    }
}

// Stripes, so that a blur shows.
Image stripes() {
    std::vector<float> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Integer division makes stripes 4 px wide: columns 0 to 3 are 0.1, columns 4 to 7 are
            // 0.9.
            float v = (x / 4) % 2 ? 0.9f : 0.1f;
            rgba.insert(rgba.end(), {v, 0.5f, 1 - v, 1});
        }
    }
    return testing::floatImage(64, 4, rgba);
}

Image greyMask(float level) {
    return Image::constantColor({level, level, level, 1}).cropped({0, 0, 64, 4});
}

TEST(PersonMaskStyles, WithoutAMaskThePictureIsUntouched) {
    LUMETRA_REQUIRE_GPU();
    Image picture = stripes();
    StyleContext ctx;
    // A context built by default carries no mask, and the style then hands back the same node.
    EXPECT_EQ(PersonBlurStyle().apply(picture, ctx).node(), picture.node());
    EXPECT_EQ(PersonDarkenStyle().apply(picture, ctx).node(), picture.node());
}

TEST(PersonMaskStyles, BlurFollowsTheMaskAndTheIntensity) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 64, 4};
    Image picture = stripes();
    auto plain = testing::renderFloat(picture, frame);
    // The default blur at a 1920-wide frame: 30 px.
    auto blurred =
        testing::renderFloat(picture.clampedToExtent().gaussianBlurred(30).cropped(frame), frame);
    PersonBlurStyle style;
    StyleContext ctx;
    struct Case {
        double intensity;
        float mask;
        double share;  // of the blurred picture
    };
    // The share is intensity times mask, so a half-grey mask at full intensity shows half of the
    // blur, and intensity 0 shows none even under a white mask.
    for (Case c : {Case{1, 0.5f, 0.5}, Case{1, 1, 1}, Case{0, 1, 0}, Case{0.85, 1, 0.85}}) {
        style.intensity = c.intensity;
        ctx.personMask = greyMask(c.mask);
        auto v = testing::renderFloat(style.apply(picture, ctx), frame);
        double worst = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Starts at the sharp value and goes the given share of the way to the blurred one,
            // for every channel of every pixel.
            double want = plain[i] + c.share * (blurred[i] - plain[i]);
            worst = std::max(worst, std::abs(v[i] - want));
        }
        EXPECT_LT(worst, 2e-3) << "intensity " << c.intensity << " mask " << c.mask;
    }
}

TEST(PersonMaskStyles, DarkenAtZeroStillRaisesTheMaskedContrast) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 2, 1};
    // Both pixels have the same colour, so any difference in the result comes from the mask.
    Image picture = testing::floatImage(2, 1, {0.2f, 0.6f, 0.9f, 1, 0.2f, 0.6f, 0.9f, 1});
    StyleContext ctx;
    ctx.personMask = testing::floatImage(2, 1, {1, 1, 1, 1, 0, 0, 0, 1});  // person on the left
    PersonDarkenStyle style;
    // With both settings at 0 a contrast of 1.08 about 0.5 remains, which takes 0.2 to 0.176 and
    // 0.9 to 0.932.
    style.amount = 0;
    style.desaturate = 0;
    auto v = testing::renderFloat(style.apply(picture, ctx), frame);
    const double in[] = {0.2, 0.6, 0.9};
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(v[c], std::clamp((in[c] - 0.5) * 1.08 + 0.5, 0.0, 1.0), 1e-3) << c;
        EXPECT_NEAR(v[4 + c], in[c], 1e-3) << "outside the person, channel " << c;
    }
    style.amount = 0.42;  // the defaults darken and take out some colour where the person is
    style.desaturate = 0.18;
    auto d = testing::renderFloat(style.apply(picture, ctx), frame);
    // The colour is taken out with these luma weights, which differ from the ones that turn a mask
    // into alpha. For this pixel l is about 0.537.
    double l = 0.2126 * in[0] + 0.7152 * in[1] + 0.0722 * in[2];
    for (std::size_t c = 0; c < 3; ++c) {
        double s = l + (in[c] - l) * 0.82;
        // The 0.42 comes off after the contrast and is not scaled by 1.08. Blue goes from 0.9 to
        // about 0.835 and ends near 0.441, while red would fall to about -0.18 and is held at 0.
        EXPECT_NEAR(d[c], std::clamp((s - 0.5) * 1.08 + 0.5 - 0.42, 0.0, 1.0), 1e-3) << c;
        EXPECT_NEAR(d[4 + c], in[c], 1e-3) << "outside the person, channel " << c;
    }
}

}  // namespace
}  // namespace lumetra
