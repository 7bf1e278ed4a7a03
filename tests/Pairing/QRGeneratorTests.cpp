/*
 * Checks the QR images for shape and for content, the latter by writing them as PPM files and
 * reading them back with the zbarimg tool. Where that tool is not installed, the content test is
 * skipped and the shape test still runs.
 */
#include "Pairing/QRGenerator.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace lumetra {
namespace {

void writePPM(const Bitmap& image, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    // Pixels take four bytes each, while binary PPM holds three, so the fourth is left out.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out.write(reinterpret_cast<const char*>(&image.pixels[i]), 3);
    }
}

std::string runCapturing(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        // Ends when fread returns 0, at end of output or on an error.
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), n);
        }
        ::pclose(pipe);
    }
    return output;
}

TEST(QRGenerator, IsSquareAtTheSizeAskedWhateverThePayload) {
    // One and 600 characters need codes of very different density, yet the image must keep the
    // requested size.
    for (const std::string& payload : {std::string("x"), std::string(600, 'a')}) {
        auto image = QRGenerator::make(payload, 240);
        ASSERT_TRUE(image) << payload.size();
        EXPECT_EQ(image->width, 240);
        EXPECT_EQ(image->height, 240);
        EXPECT_EQ(image->pixels.size(), 240u * 240u * 4u);
    }
    EXPECT_FALSE(QRGenerator::make("x", 0));
    EXPECT_FALSE(QRGenerator::make(std::string(5000, 'z'), 240));  // beyond any QR version at M
}

TEST(QRGenerator, DecodesBackWithARealReader) {
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
    testing::TempDir dir;
    const std::string payload =
        "lumetra://pair?i=camera-3&x=9c1f&c=ZmFrZQ&fp=AB:CD:EF&spki=c3BraQ";
    for (int size : {240, 333}) {
        auto image = QRGenerator::make(payload, size);
        ASSERT_TRUE(image);
        auto file = dir / ("qr-" + std::to_string(size) + ".ppm");
        writePPM(*image, file);
        std::string decoded = runCapturing("zbarimg --quiet --raw '" + file.string() + "' 2>/dev/null");
        // zbarimg ends each result with a line break, hence the one added to the payload.
        EXPECT_EQ(decoded, payload + "\n") << "size " << size;
    }
}

}  // namespace
}  // namespace lumetra
