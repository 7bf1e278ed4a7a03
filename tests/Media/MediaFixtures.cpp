/*
 * Makes the media files the tests read, on demand, and keeps them in one folder where later
 * requests find them by name. Every builder hands make() a function that writes the file, either
 * byte by byte or by running convert, ffmpeg, img2webp or heif-enc. Numbered frames are painted
 * with indexColor, and indexOfColor turns a decoded pixel back into the number. A finished file is
 * moved into place in one step, so test processes can share the folder.
 */
#include "Media/MediaFixtures.h"

#include "TestSupport/ChildProcess.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumetra::testing {

namespace {

// ImageMagick's xc: source is a plain canvas of one colour; the size comes from the -size argument
// before it.
std::string colorArgument(int index) {
    const auto c = indexColor(index);
    return fmt::format("xc:rgb({},{},{})", c[0], c[1], c[2]);
}

std::string sizeArgument(int width, int height) {
    return fmt::format("{}x{}", width, height);
}

}  // namespace

// Twenty columns of red in steps of 12 and rows of green in steps of 16: index 75 is column 15,
// row 3, so {180, 48, 96}. Indices from 0 to 319 fit; row 16 would need a green of 256.
std::array<int, 3> indexColor(int index) {
    return {(index % 20) * 12, (index / 20) * 16, 96};
}

// Rounds to the nearest step and then demands that the colour is close to it, which absorbs video
// compression. Red 183 and green 45 give column 15 and row 3, so 75. Red 186 lies halfway between
// two steps, 6 from either, and gives -1 instead of a guess.
int indexOfColor(int red, int green) {
    const int column = int(std::lround(red / 12.0));
    const int row = int(std::lround(green / 16.0));
    if (std::abs(red - column * 12) > 4 || std::abs(green - row * 16) > 5 || column > 19) {
        return -1;
    }
    return row * 20 + column;
}

bool runTool(const std::string& name, const std::vector<std::string>& arguments) {
    const pid_t pid = spawnProcess(findOnPath(name), arguments);
    if (pid < 0) {
        return false;
    }
    // A tool killed by a signal has no exit code, so it is tested for a normal exit first and
    // counts as failed.
    const int status = waitProcess(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty vector, without an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Walks the GIF block by block and returns the offset of the given frame's LZW code size byte,
// counting frames from 0. It relies on the lengths in the file, so the input has to be a
// well-formed GIF.
std::size_t gifFrameDataOffset(const std::vector<std::uint8_t>& d, int frame) {
    // The 6-byte signature and the 7-byte screen descriptor come first. A global palette follows
    // if the top bit of byte 10 is set, with 3 bytes for each of 2^(n+1) colours, n being the low
    // three bits.
    std::size_t at = 13;
    if (d[10] & 0x80) {
        at += 3u << ((d[10] & 7) + 1);
    }
    int seen = 0;
    while (at < d.size()) {
        if (d[at] == 0x21) {
            // An extension is a marker, a label and a chain of blocks, each led by its length; a
            // length of 0 ends the chain. This also passes over the loop and delay blocks.
            at += 2;
            while (d[at] != 0) {
                at += d[at] + 1u;
            }
            ++at;
        } else if (d[at] == 0x2C) {
            // The image descriptor takes 10 bytes with its marker, and its last byte tells whether
            // a local palette follows. The frames written by gif() have two colours, 6 bytes, so
            // their data starts 16 bytes after the marker.
            std::size_t data = at + 10;
            if (d[at + 9] & 0x80) {
                data += 3u << ((d[at + 9] & 7) + 1);
            }
            if (seen++ == frame) {
                return data;
            }
            // Skips the code size byte, which is not part of the block chain.
            at = data + 1;
            while (d[at] != 0) {
                at += d[at] + 1u;
            }
            ++at;
        } else {
            break;
        }
    }
    // Reached at the trailer, at an unknown block or at the end of the data. The 0 returned then
    // is no frame offset; the recorded failure marks the test.
    ADD_FAILURE() << "no frame " << frame;
    return 0;
}

// Reads exactly four characters of the code. When they are not found it records a failure and
// returns npos.
std::size_t findFourCC(const std::vector<std::uint8_t>& bytes, const char* code, std::size_t from) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto found = text.find(std::string_view(code, 4), from);
    EXPECT_NE(found, std::string_view::npos) << code;
    return found;
}

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    // The second number in statm counts resident pages, so it is multiplied by the page size to
    // give bytes.
    return resident * ::sysconf(_SC_PAGESIZE);
}

MediaFixtures& MediaFixtures::shared() {
    // Built on the first call and shared by all tests of the process.
    static MediaFixtures fixtures;
    return fixtures;
}

MediaFixtures::MediaFixtures() {
#ifdef LUMETRA_TEST_MEDIA_FIXTURES_DIR
    // Shared by the test processes of one build, so that each fixture is made once.
    folder_ = LUMETRA_TEST_MEDIA_FIXTURES_DIR;
    // The folder may already exist from another process, which is not an error here.
    std::filesystem::create_directories(folder_);
#else
    folder_ = scratch_.path();
#endif
}

std::filesystem::path MediaFixtures::make(const std::string& name, const Maker& maker) {
    const auto path = folder_ / name;
    // The name alone identifies a fixture: if the file exists the maker does not run. Different
    // contents need different names, and a changed recipe does not replace a file left in a shared
    // folder.
    if (std::filesystem::exists(path)) {
        return path;
    }
    // Made under a name of this process, with the same extension (the tools go by it), then
    // moved into place in one step: other test processes may be making the same file.
    const std::filesystem::path final(name);
    const std::string mine = std::to_string(::getpid());
    // For ten.png in process 123 this gives ten.part-123.png, next to a work folder
    // ten.png.work-123 for intermediate files.
    const auto out =
        folder_ / (final.stem().string() + ".part-" + mine + final.extension().string());
    const auto work = folder_ / (name + ".work-" + mine);
    std::filesystem::create_directories(work);
    const bool made = maker(out, work);
    EXPECT_TRUE(made) << name;
    std::filesystem::remove_all(work);
    // A failed file is not moved, so it cannot be mistaken for a finished one and the next request
    // tries again. The path is returned all the same, after the failure has been recorded. The
    // rename stays inside one folder, which makes it a single step.
    if (made) {
        std::filesystem::rename(out, path);
    }
    return path;
}

// Solid frames, one local palette entry each. The image data is LZW with a clear code after
// every two pixels, so that the code width never grows: plain to write, valid for any decoder.
std::filesystem::path MediaFixtures::gif(const std::string& name, const std::vector<int>& delays,
                                         int width, int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        std::vector<std::uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
        // GIF stores its 16-bit numbers with the low byte first.
        const auto le16 = [&](int v) {
            bytes.push_back(std::uint8_t(v & 0xFF));
            bytes.push_back(std::uint8_t(v >> 8));
        };
        le16(width);
        le16(height);
        bytes.insert(bytes.end(), {0, 0, 0});  // no global palette
        const std::string loop = "NETSCAPE2.0";
        bytes.insert(bytes.end(), {0x21, 0xFF, 11});
        bytes.insert(bytes.end(), loop.begin(), loop.end());
        // A block of 3 bytes: the fixed 1 and a repeat count of 0, which means for ever, followed
        // by the end of the chain.
        bytes.insert(bytes.end(), {3, 1, 0, 0, 0});
        for (std::size_t i = 0; i < delays.size(); ++i) {
            // A negative delay leaves out the whole control block, so the frame has no delay at
            // all, which differs from a delay of 0.
            if (delays[i] >= 0) {
                bytes.insert(bytes.end(), {0x21, 0xF9, 4, 0x04});
                le16(delays[i]);
                bytes.insert(bytes.end(), {0, 0});
            }
            bytes.push_back(0x2C);
            le16(0);
            le16(0);
            le16(width);
            le16(height);
            const auto c = indexColor(int(i));
            // The flag byte 0x80 announces a local palette of two colours: the frame's own and an
            // unused black.
            bytes.insert(bytes.end(), {0x80, std::uint8_t(c[0]), std::uint8_t(c[1]),
                                       std::uint8_t(c[2]), 0, 0, 0});
            bytes.push_back(2);  // LZW minimum code size: codes of 3 bits, clear 4, end 5
            std::vector<std::uint8_t> data;
            std::uint32_t bits = 0;
            int count = 0;
            // Packs 3-bit codes from the lowest bit up and writes out each full byte. The codes 4,
            // 0, 0 fill 9 bits: the byte 0x04 goes out and one bit stays for the next code.
            const auto code = [&](std::uint32_t value) {
                bits |= value << count;
                count += 3;
                while (count >= 8) {
                    data.push_back(std::uint8_t(bits & 0xFF));
                    bits >>= 8;
                    count -= 8;
                }
            };
            for (int p = 0; p < width * height; ++p) {
                // The clear code resets the decoder's table before it can reach the size at which
                // codes become 4 bits wide.
                if (p % 2 == 0) {
                    code(4);
                }
                code(0);
            }
            code(5);
            // The codes rarely end on a byte boundary. An 8 × 6 frame has 24 clears, 48 pixels and
            // one end code: 219 bits, so 27 full bytes and one more for the last 3 bits.
            if (count > 0) {
                data.push_back(std::uint8_t(bits & 0xFF));
            }
            // A block's length is a single byte, so longer data is split at 255. The 0 after the
            // loop ends the chain.
            for (std::size_t at = 0; at < data.size(); at += 255) {
                const std::size_t n = std::min<std::size_t>(255, data.size() - at);
                bytes.push_back(std::uint8_t(n));
                bytes.insert(bytes.end(), data.begin() + std::ptrdiff_t(at),
                             data.begin() + std::ptrdiff_t(at + n));
            }
            bytes.push_back(0);
        }
        bytes.push_back(0x3B);
        writeBytes(out, bytes);
        return true;
    });
}

std::filesystem::path MediaFixtures::imageMagickGIF(const std::string& name,
                                                    const std::vector<int>& delays, int width,
                                                    int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < delays.size(); ++i) {
            // ImageMagick applies -delay and -size to the images that come after them, so both
            // have to stand before each frame's canvas.
            arguments.insert(arguments.end(), {"-delay", std::to_string(delays[i]), "-size",
                                               sizeArgument(width, height), colorArgument(int(i))});
        }
        arguments.insert(arguments.end(), {"-loop", "0", out.string()});
        return runTool("convert", arguments);
    });
}

namespace {

// Frames coloured by index as PNGs in a folder, named 000.png, 001.png...
bool writeIndexFrames(const std::filesystem::path& folder, int frames, int width, int height) {
    // The three-digit names match the pattern apng() gives ffmpeg and the names webp() builds. The
    // first failing frame ends the work.
    for (int i = 0; i < frames; ++i) {
        if (!runTool("convert", {"-size", sizeArgument(width, height), colorArgument(i),
                                 (folder / fmt::format("{:03}.png", i)).string()})) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::filesystem::path MediaFixtures::apng(const std::string& name, int frames, int fps, int width,
                                          int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path& work) {
        // The frames must exist before ffmpeg reads them. The rate stands before the input because
        // it belongs to it, and the format is named because the .png extension would select still
        // images.
        return writeIndexFrames(work, frames, width, height) &&
               runTool("ffmpeg", {"-v", "error", "-y", "-framerate", std::to_string(fps), "-i",
                                  (work / "%03d.png").string(), "-pix_fmt", "rgba", "-plays", "0",
                                  "-f", "apng", out.string()});
    });
}

std::filesystem::path MediaFixtures::webp(const std::string& name, const std::vector<int>& delaysMs,
                                          int width, int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path& work) {
        if (!writeIndexFrames(work, int(delaysMs.size()), width, height)) {
            return false;
        }
        // Lossless coding keeps each colour exact, so the index can be read back from the pixels.
        std::vector<std::string> arguments = {"-loop", "0", "-lossless"};
        for (std::size_t i = 0; i < delaysMs.size(); ++i) {
            // Each -d applies to the file after it, in milliseconds, which gives every frame its
            // own delay.
            arguments.insert(arguments.end(), {"-d", std::to_string(delaysMs[i]),
                                               (work / fmt::format("{:03}.png", i)).string()});
        }
        arguments.insert(arguments.end(), {"-o", out.string()});
        return runTool("img2webp", arguments);
    });
}

std::filesystem::path MediaFixtures::still(const std::string& name, int width, int height,
                                           const std::string& color) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        // ImageMagick chooses the format by the extension of the output, which make() keeps in the
        // temporary name.
        return runTool("convert",
                       {"-size", sizeArgument(width, height), "xc:" + color, out.string()});
    });
}

std::filesystem::path MediaFixtures::halves(const std::string& name, int width, int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        // The right half takes the remainder, so an odd width still adds up: 5 becomes 2 red and 3
        // blue columns.
        return runTool("convert", {"-size", sizeArgument(width / 2, height), "xc:red", "-size",
                                   sizeArgument(width - width / 2, height), "xc:blue", "+append",
                                   "-quality", "95", out.string()});
    });
}

std::filesystem::path MediaFixtures::heic(const std::string& name, int width, int height,
                                          const std::string& color) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path& work) {
        // heif-enc misreads palette PNGs: give it true colour.
        const auto source = work / "source.png";
        return runTool("convert", {"-size", sizeArgument(width, height), "xc:" + color,
                                   "PNG24:" + source.string()}) &&
               runTool("heif-enc", {"-q", "90", "-o", out.string(), source.string()});
    });
}

std::filesystem::path MediaFixtures::jpegWithOrientation(const std::string& name, int width,
                                                         int height, int orientation) {
    // The plain picture is made first, as a fixture of its own, and stays in the folder beside the
    // result.
    const auto plain = halves(name + ".plain.jpg", width, height);
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        auto jpeg = readBytes(plain);
        // An APP1 segment holding a little-endian TIFF header and one IFD entry: Orientation
        // (tag 0x0112, SHORT, count 1).
        const std::vector<std::uint8_t> exif = {'E', 'x',  'i',  'f', 0,
                                                0,   'I',  'I',  42,  0,
                                                8,   0,    0,    0,   1,
                                                0,   0x12, 0x01, 3,   0,
                                                1,   0,    0,    0,   std::uint8_t(orientation),
                                                0,   0,    0,    0,   0,
                                                0,   0};
        // The segment's length counts its own two bytes: 32 bytes of content give 34, stored high
        // byte first, unlike the little-endian values inside.
        const std::size_t length = exif.size() + 2;
        std::vector<std::uint8_t> segment = {0xFF, 0xE1, std::uint8_t(length >> 8),
                                             std::uint8_t(length & 0xFF)};
        segment.insert(segment.end(), exif.begin(), exif.end());
        // Inserted after the two-byte start marker, which has to remain first in a JPEG.
        jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
        writeBytes(out, jpeg);
        return true;
    });
}

std::filesystem::path MediaFixtures::indexVideo(const std::string& name, int seconds, int fps,
                                                int width, int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        const std::string source =
            fmt::format("color=black:s={}x{}:r={}:d={}", width, height, fps, seconds);
        // The same colours as indexColor, worked out by ffmpeg from the frame number N. They stay
        // distinct up to 320 frames, a little over 10 s at 30 a second.
        const std::string colours = "geq=r='mod(N,20)*12':g='trunc(N/20)*16':b=96";
        // A key frame at least every 30 frames keeps seeking short, and the low -crf keeps the
        // colours near enough for indexOfColor.
        return runTool("ffmpeg",
                       {"-v",  "error", "-y",   "-f",       "lavfi",    "-i",        source,
                        "-vf", colours, "-c:v", "libx264",  "-threads", "1",         "-crf",
                        "12",  "-g",    "30",   "-pix_fmt", "yuv420p",  out.string()});
    });
}

std::filesystem::path MediaFixtures::halvesVideo(const std::string& name, int width, int height) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        const std::string source = fmt::format("color=black:s={}x{}:r=30:d=1", width, height);
        const std::string halves =
            fmt::format("geq=r='if(lt(X,{0}),255,0)':g=0:b='if(lt(X,{0}),0,255)'", width / 2);
        // With yuv444p every pixel has its own colour values; yuv420p would share them between
        // neighbouring columns and could blur the edge between red and blue.
        return runTool("ffmpeg",
                       {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf", halves, "-c:v",
                        "libx264", "-threads", "1", "-pix_fmt", "yuv444p", out.string()});
    });
}

std::filesystem::path MediaFixtures::rotatedVideo(const std::string& name, int width, int height) {
    const auto plain = halvesVideo(name + ".plain.mp4", width, height);
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        // The track header's matrix (9 big-endian 32-bit values, 48 bytes into a version 0
        // 'tkhd'): a = 0, b = 1, c = −1, d = 0 turns the picture a quarter round.
        auto bytes = readBytes(plain);
        // The search finds the box type, which comes after the box's 4-byte size, so stepping back
        // 4 gives the start of the box from which the 48 is counted.
        const std::size_t matrix = findFourCC(bytes, "tkhd") - 4 + 48;
        // 65536 is 1.0 with 16 fraction bits; the last value is 1.0 with 30, as the matrix's third
        // column uses that scale.
        const std::int32_t values[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 0x40000000};
        for (int i = 0; i < 9; ++i) {
            for (int b = 0; b < 4; ++b) {
                // The cast to unsigned comes before the shift, so −65536 is written as FF FF 00
                // 00, high byte first.
                bytes[matrix + std::size_t(i) * 4 + std::size_t(b)] =
                    std::uint8_t(std::uint32_t(values[i]) >> (24 - 8 * b));
            }
        }
        writeBytes(out, bytes);
        return true;
    });
}

std::filesystem::path MediaFixtures::patched(const std::filesystem::path& source,
                                             const std::string& name, std::size_t offset,
                                             const std::vector<std::uint8_t>& bytes) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        auto contents = readBytes(source);
        // A patch overwrites bytes and does not lengthen the file, so one that would run past the
        // end fails the fixture.
        if (offset + bytes.size() > contents.size()) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), contents.begin() + std::ptrdiff_t(offset));
        writeBytes(out, contents);
        return true;
    });
}

std::filesystem::path MediaFixtures::text(const std::string& name, const std::string& contents) {
    return make(name, [&](const std::filesystem::path& out, const std::filesystem::path&) {
        std::ofstream(out) << contents;
        return true;
    });
}

}  // namespace lumetra::testing
