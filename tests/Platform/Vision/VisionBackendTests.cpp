/*
 * Runs the person segmenter and the face detector on a real portrait and on a drawn test card, so
 * that both a hit and the absence of one are checked. The helpers at the top make bitmaps of four
 * bytes per pixel, top row first, and wrap them or their grey version for the detectors. The
 * converted networks are also compared, value by value, with reference outputs read from disk.
 * Tests that need the segmentation model skip themselves when it was not built, while the
 * missing-file tests give a path that does not exist.
 */
#include "Platform/Media/StillImageDecoder.h"
#include "Platform/Vision/CascadeFaceDetector.h"
#include "Platform/Vision/SelfieSegmenter.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace lumetra {
namespace {

// The public-domain portrait the bootstrap takes out of python3-skimage: 512 × 512, the
// astronaut's head in the upper middle, her shoulders below, a dark backdrop with a flag at the
// left and a model of the shuttle at the upper right.
Bitmap astronaut() {
    auto photo = StillImageDecoder::decode(LUMETRA_TEST_PHOTO, 4096);
    if (!photo) {
        // ADD_FAILURE lets the function go on and return a value, which an ASSERT macro cannot do
        // here. The empty bitmap then stops the callers that assert a width of 512.
        ADD_FAILURE() << "no test photo at " << LUMETRA_TEST_PHOTO << ": run scripts/bootstrap.sh";
        return {};
    }
    return *photo;
}

VisionPixels rgbaOf(const Bitmap& b) {
    // The order is width, height, channels, bytes per row, pixels. Rows are packed, so a row takes
    // width × 4 bytes.
    return {b.width, b.height, 4, std::size_t(b.width) * 4, b.pixels};
}

// The top rows of a bitmap: a 16:9 cut of the square portrait keeps her head and shoulders.
Bitmap topRows(const Bitmap& b, int height) {
    Bitmap out{b.width, height, {}};
    // Rows are stored from the top down, so the cut is simply the first width × height × 4 bytes:
    // 512 × 288 × 4 = 589824. The height must not exceed that of the source.
    out.pixels.assign(b.pixels.begin(), b.pixels.begin() + std::ptrdiff_t(b.width) * height * 4);
    return out;
}

// Vertical bars of colour over a grey ramp: a picture with no person and no face.
Bitmap testCard(int width, int height) {
    static constexpr std::uint8_t bars[7][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192},
                                                {0, 192, 0},     {192, 0, 192}, {192, 0, 0},
                                                {0, 0, 192}};
    Bitmap b{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = b.pixels.data() + (std::size_t(y) * width + x) * 4;
            if (y < height * 2 / 3) {
                // The index stays within 0 to 6 because x is less than width: at width 768 the
                // last column gives 767 × 7 / 768 = 6.
                const auto& c = bars[x * 7 / width];
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            } else {
                // Dividing by width - 1 lets the ramp reach 255 in the last column, so the card
                // must be at least 2 pixels wide.
                p[0] = p[1] = p[2] = std::uint8_t(x * 255 / (width - 1));
            }
            p[3] = 255;
        }
    }
    return b;
}

std::vector<std::uint8_t> greyOf(const Bitmap& b) {
    std::vector<std::uint8_t> grey(std::size_t(b.width) * b.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = b.pixels.data() + i * 4;
        // The weights add up to 1, so white gives 255 and the result fits a byte.
        grey[i] = std::uint8_t(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
    }
    return grey;
}

// Without the model the segmenter reports no observation by design; its tests then say why.
#define REQUIRE_MODEL()                                                                          \
    if (!LUMETRA_SEGMENTATION_MODEL_BUILT) {                                                     \
        GTEST_SKIP() << "the segmentation model was not built: run scripts/bootstrap.sh, then "  \
                        "configure again";                                                       \
    }

// What the build wrote beside each model: inputs and the outputs of an independent NumPy
// reference of the TFLite operators, run on the TFLite graph itself.
struct ReferenceCase {
    // Three floats per pixel go in and one per pixel comes out.
    std::vector<float> input;
    std::vector<float> output;
};

// The file starts with three 32-bit integers, the case count, height and width. Each case follows
// as its input floats and then its output floats, all in the machine's own byte order.
std::vector<ReferenceCase> readReference(const std::string& path, int& height, int& width) {
    std::ifstream f(path, std::ios::binary);
    std::int32_t header[3] = {};
    f.read(reinterpret_cast<char*>(header), sizeof header);
    height = header[1];
    width = header[2];
    // A negative count would turn into a huge size. When the file cannot be opened the header
    // stays zero and no case is made.
    std::vector<ReferenceCase> cases(std::size_t(std::max(header[0], 0)));
    for (ReferenceCase& c : cases) {
        c.input.resize(std::size_t(height) * width * 3);
        c.output.resize(std::size_t(height) * width);
        f.read(reinterpret_cast<char*>(c.input.data()), std::streamsize(c.input.size() * 4));
        f.read(reinterpret_cast<char*>(c.output.data()), std::streamsize(c.output.size() * 4));
    }
    // One check covers all the reads: after a short read the stream stays failed and later reads
    // do nothing. A truncated file thus gives no cases at all, which the caller's minimum of 3
    // reports.
    return f ? cases : std::vector<ReferenceCase>{};
}

TEST(SelfieSegmenterTest, ConvertedModelsMatchTheReferenceOfTheTFLiteOperators) {
    // GTEST_SKIP returns from the function it is expanded in, so the macro has to stand in the
    // test body and not in a helper.
    REQUIRE_MODEL();
    SelfieSegmenter segmenter;
    for (auto model : {SelfieSegmenter::Model::landscape, SelfieSegmenter::Model::general}) {
        const std::string name = SelfieSegmenter::modelFileName(model);
        int height = 0, width = 0;
        // The last five characters of the model's file name are replaced by .reference to find the
        // file beside it.
        auto cases = readReference(SelfieSegmenter::defaultModelDirectory() + "/" +
                                       name.substr(0, name.size() - 5) + ".reference",
                                   height, width);
        ASSERT_GE(cases.size(), 3u) << name << ": noise, a colour field and the photograph";
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, model == SelfieSegmenter::Model::landscape ? 144 : 256);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto output = segmenter.runNetwork(model, cases[i].input);
            ASSERT_TRUE(output) << output.error();
            ASSERT_EQ(output->size(), cases[i].output.size());
            double largest = 0;
            for (std::size_t k = 0; k < output->size(); ++k) {
                largest = std::max(largest, double(std::abs((*output)[k] - cases[i].output[k])));
            }
            // The bound applies to the worst single value of the output; an average could hide a
            // local error.
            EXPECT_LT(largest, 1e-4) << name << " case " << i;
        }
    }
}

TEST(SelfieSegmenterTest, ThePortraitsMaskCoversHerHeadAndShouldersAndLeavesTheBackdropOut) {
    REQUIRE_MODEL();
    const Bitmap photo = astronaut();
    // The points below are pixel positions in a photo of this width. This also stops the test when
    // the photo could not be loaded.
    ASSERT_EQ(photo.width, 512);
    SelfieSegmenter segmenter;
    struct Point {
        int x, y;  // from the top left of the 512-wide photo
        bool person;
    };
    // The 16:9 cut goes to the landscape model, the square photo to the general one.
    for (const Bitmap& picture : {topRows(photo, 288), photo}) {
        SegmentationMask mask;
        auto done = segmenter.segment(rgbaOf(picture), 1, mask);
        ASSERT_TRUE(done) << done.error();
        ASSERT_EQ(mask.width, picture.width) << "the mask comes at the picture's size";
        ASSERT_EQ(mask.height, picture.height);
        // The largest y is 270, which lies inside the 288 rows of the cut. The cut keeps the top
        // left corner, so the same points serve both pictures.
        for (Point p : {Point{225, 110, true}, Point{250, 40, true}, Point{150, 270, true},
                        Point{330, 270, true}, Point{40, 40, false}, Point{420, 150, false},
                        Point{470, 60, false}}) {
            // The mask holds one byte per pixel, row by row from the top.
            const int value = mask.pixels[std::size_t(p.y) * mask.width + p.x];
            if (p.person) {
                EXPECT_GT(value, 200) << p.x << "," << p.y << " of " << picture.height;
            } else {
                EXPECT_LT(value, 50) << p.x << "," << p.y << " of " << picture.height;
            }
        }
    }
}

TEST(SelfieSegmenterTest, APictureWithoutAPersonGivesAMostlyEmptyMask) {
    REQUIRE_MODEL();
    SelfieSegmenter segmenter;
    // 768 × 432 is 16:9 and 640 × 480 is 4:3, so each of the two models gets a picture.
    for (auto [w, h] : {std::pair{768, 432}, std::pair{640, 480}}) {
        SegmentationMask mask;
        // The card is a temporary that lives until this whole expression ends, so its pixels
        // outlast the call.
        ASSERT_TRUE(segmenter.segment(rgbaOf(testCard(w, h)), 1, mask));
        double covered = 0;
        for (std::uint8_t v : mask.pixels) {
            covered += v > 127;
        }
        EXPECT_LT(covered / double(mask.pixels.size()), 0.05) << w << " × " << h;
    }
}

TEST(SelfieSegmenterTest, AMissingModelIsAnErrorAndLoggedOnce) {
    testing::LogCapture log;
    SelfieSegmenter segmenter("/nonexistent/models");
    SegmentationMask mask;
    const Bitmap card = testCard(64, 36);
    for (int i = 0; i < 3; ++i) {
        auto done = segmenter.segment(rgbaOf(card), 1, mask);
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().find("/nonexistent/models"), std::string::npos) << done.error();
    }
    // Three failed calls may leave one log line between them at most.
    EXPECT_LE(log.count(LogCategory::render, "person segmentation unavailable"), 1u);
    EXPECT_FALSE(segmenter.segment({2, 2, 4, 8, {}}, 1, mask)) << "too few bytes";
}

TEST(SelfieSegmenterTest, SixteenByNineAndWiderGoToTheLandscapeModel) {
    using M = SelfieSegmenter::Model;
    EXPECT_EQ(SelfieSegmenter::modelFor(768, 432), M::landscape);
    // 768 / 433 is about 1.774, just under 16:9 at 1.778, so the choice needs some tolerance.
    EXPECT_EQ(SelfieSegmenter::modelFor(768, 433), M::landscape) << "rounded sizes";
    EXPECT_EQ(SelfieSegmenter::modelFor(768, 320), M::landscape);
    EXPECT_EQ(SelfieSegmenter::modelFor(640, 480), M::general);
    EXPECT_EQ(SelfieSegmenter::modelFor(432, 768), M::general);
}

TEST(CascadeFaceDetectorTest, FindsTheAstronautsFaceAndNoneOnATestCard) {
    const Bitmap photo = astronaut();
    ASSERT_EQ(photo.width, 512);
    CascadeFaceDetector detector;
    std::vector<std::uint8_t> grey = greyOf(photo);
    // One channel, hence a row of exactly width bytes.
    auto faces = detector.detect({photo.width, photo.height, 1, std::size_t(photo.width), grey});
    ASSERT_TRUE(faces) << faces.error();
    ASSERT_EQ(faces->size(), 1u);
    const FaceBox& face = faces->front();
    // Her face, from bottom-left fractions: nose at (225, 110) from the top left.
    const double noseX = 225.0 / 512, noseY = 1 - 110.0 / 512;
    EXPECT_GT(noseX, face.x);
    EXPECT_LT(noseX, face.x + face.width);
    EXPECT_GT(noseY, face.y);
    EXPECT_LT(noseY, face.y + face.height);
    // In pixels the face must be between about 61 and 205 wide, which rules out a box around a
    // single feature or the whole figure.
    EXPECT_GT(face.width, 0.12);
    EXPECT_LT(face.width, 0.4);

    const Bitmap card = testCard(512, 288);
    grey = greyOf(card);
    // This replaces the result that the reference named face points into, so face must not be used
    // from here on.
    faces = detector.detect({card.width, card.height, 1, std::size_t(card.width), grey});
    ASSERT_TRUE(faces);
    EXPECT_TRUE(faces->empty());
}

TEST(CascadeFaceDetectorTest, AMissingCascadeIsLoggedOnceAndFindsNothing) {
    testing::LogCapture log;
    CascadeFaceDetector detector("/nonexistent/cascade.xml");
    const Bitmap photo = astronaut();
    std::vector<std::uint8_t> grey = greyOf(photo);
    for (int i = 0; i < 2; ++i) {
        auto faces =
            detector.detect({photo.width, photo.height, 1, std::size_t(photo.width), grey});
        // Unlike the segmenter, the detector reports success with an empty list when its file is
        // missing.
        ASSERT_TRUE(faces);
        EXPECT_TRUE(faces->empty());
    }
    EXPECT_EQ(log.count(LogCategory::render, "cannot load the face cascade"), 1u);
}

}  // namespace
}  // namespace lumetra
