#pragma once

#include "TestSupport/TempDir.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A colour that names a frame index (0 to 319): red steps by 12 through the index modulo 20,
// green by 16 through the index / 20. Solid frames keep it through scaling and GIF palettes.
std::array<int, 3> indexColor(int index);
// The index whose colour is nearest (r, g); -1 when none is within a few steps.
int indexOfColor(int red, int green);

// Media files made by the test tools (ImageMagick, img2webp, heif-enc, ffmpeg), each made once
// and reused: in a folder of the build that its test processes share, or else in one of this
// process. A fixture's name stands for its contents: one made another way needs a new name.
class MediaFixtures {
public:
    static MediaFixtures& shared();

    const std::filesystem::path& folder() const { return folder_; }

    // An animated GIF of solid frames coloured by index, with these delays in hundredths (a
    // negative delay leaves the frame without a control block). Written here, quickly.
    std::filesystem::path gif(const std::string& name, const std::vector<int>& delays,
                              int width = 8, int height = 6);
    // The same made by ImageMagick.
    std::filesystem::path imageMagickGIF(const std::string& name, const std::vector<int>& delays,
                                         int width = 8, int height = 6);
    // An APNG (ffmpeg -f apng) of frames coloured by index at fps.
    std::filesystem::path apng(const std::string& name, int frames, int fps, int width = 8,
                               int height = 6);
    // An animated WebP (img2webp) of frames coloured by index, with these delays in ms.
    std::filesystem::path webp(const std::string& name, const std::vector<int>& delaysMs,
                               int width = 8, int height = 6);
    // A still of one colour, in the format of the name's extension (ImageMagick).
    std::filesystem::path still(const std::string& name, int width, int height,
                                const std::string& color);
    // A still whose left half is red and right half blue.
    std::filesystem::path halves(const std::string& name, int width, int height);
    // A HEIC still (heif-enc) of one colour.
    std::filesystem::path heic(const std::string& name, int width, int height,
                               const std::string& color);
    // A JPEG stored with its left half red and right half blue, with an EXIF orientation.
    std::filesystem::path jpegWithOrientation(const std::string& name, int width, int height,
                                              int orientation);
    // An H.264 clip whose frame n is coloured by index n (the geq filter).
    std::filesystem::path indexVideo(const std::string& name, int seconds, int fps, int width = 32,
                                     int height = 24);
    // A one-second clip whose left half is red and right half blue.
    std::filesystem::path halvesVideo(const std::string& name, int width, int height);
    // The same clip with a display matrix that turns it a quarter clockwise.
    std::filesystem::path rotatedVideo(const std::string& name, int width, int height);
    // A copy of a file with bytes replaced at an offset.
    std::filesystem::path patched(const std::filesystem::path& source, const std::string& name,
                                  std::size_t offset, const std::vector<std::uint8_t>& bytes);
    // A text file.
    std::filesystem::path text(const std::string& name, const std::string& contents);

private:
    using Maker = std::function<bool(const std::filesystem::path& out,
                                     const std::filesystem::path& workFolder)>;
    MediaFixtures();
    std::filesystem::path make(const std::string& name, const Maker& maker);

    TempDir scratch_;
    std::filesystem::path folder_;
};

// Runs a tool found on the PATH; true when it exits with status 0.
bool runTool(const std::string& name, const std::vector<std::string>& arguments);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The offset of the LZW code size byte of a GIF's frame (counting from 0).
std::size_t gifFrameDataOffset(const std::vector<std::uint8_t>& gif, int frame);
// The offset of the first occurrence of a four-character code at or after from.
std::size_t findFourCC(const std::vector<std::uint8_t>& bytes, const char* code,
                       std::size_t from = 0);

// Resident memory of this process, bytes.
std::int64_t residentBytes();

}  // namespace lumetra::testing
