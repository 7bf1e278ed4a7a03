/*
 * Runs the tool as a child process on small generated clips and checks its exit status, its report
 * and its error text. check() starts the tool, passes its output to parse() and compares the
 * closing count with the frames it read. The clips and the result of the ffmpeg run sit in static
 * members that the tests share, so they must exist before the first test body runs. Two tests look
 * at the verdicts frame by frame or in total, the last one at inputs the tool has to refuse.
 */
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

struct FrameLine {
    int index = 0;
    double seconds = 0;
    bool held = false;
};

struct Report {
    std::vector<FrameLine> frames;
    // Stays -1 when the output has no closing "held" line, so the comparison in check() fails even
    // for a clip without held frames.
    int held = -1;
};

// Parses the tool's output; fails the test on any line it does not expect.
Report parse(const std::string& output) {
    Report report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, verdict;
        words >> word;
        if (word == "frame") {
            FrameLine f;
            // If a field is missing or not a number, the verdict stays empty and the next
            // expectation reports the line.
            words >> f.index >> f.seconds >> verdict;
            EXPECT_TRUE(verdict == "accept" || verdict == "hold") << line;
            f.held = verdict == "hold";
            // The number of frames read so far is the index due next, so a gap, a repeat or a
            // start other than 0 fails.
            EXPECT_EQ(f.index, int(report.frames.size())) << line;
            report.frames.push_back(f);
        } else if (word == "held") {
            words >> report.held;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return report;
}

Report check(const std::string& path) {
    auto run = testing::runProgram(LUMETRA_FLASH_GUARD_TOOL, {path});
    // gtest's ASSERT macros need a void function, so a failed run is only recorded here and its
    // output is parsed all the same.
    EXPECT_EQ(run.status, 0) << run.errors;
    Report report = parse(run.output);
    int holds = 0;
    for (const FrameLine& f : report.frames) {
        holds += f.held;
    }
    EXPECT_EQ(report.held, holds) << "the closing count sums the held frames";
    return report;
}

// The clips, made once for the suite in one run of ffmpeg: 64 × 36 grey frames at 30 a second
// from the geq filter (lum is the frame's 0 to 255 value from its number N), lossless.
class FlashGuardToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testing::TempDir();
        struct Clip {
            const char* name;
            const char* lum;
            double seconds;
        };
        // At 30 frames a second, 1.5 s gives 45 frames and 2 s gives 60. The alternation is white
        // on odd N. The fade climbs 4 levels a frame and ends at 59 * 4 = 236. The last clip is
        // white for frames 0 to 2 and 30 to 32.
        const Clip clips[] = {{"alternation.mp4", "255*mod(N,2)", 1.5},
                              {"fade.mp4", "min(255,N*4)", 2},
                              {"flash-a-second.mp4", "if(lt(mod(N,30),3),255,0)", 2}};
        std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error"};
        for (const Clip& c : clips) {
            // Each clip becomes one ffmpeg input in array order, so its index here is also the
            // number that -map needs below. The single quotes around the expression keep its
            // commas from ending the geq filter.
            arguments.insert(arguments.end(),
                             {"-f", "lavfi", "-i",
                              "nullsrc=s=64x36:r=30:d=" + std::to_string(c.seconds) +
                                  ",format=gray,geq=lum='" + c.lum + "'"});
        }
        // Follows the three clips and is therefore input 3, the number mapped to sound.wav.
        // Another clip in the array would shift it.
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=d=0.2"});
        for (std::size_t i = 0; i < std::size(clips); ++i) {
            // ffmpeg applies output options to the next output file only, so they are repeated for
            // each clip.
            arguments.insert(arguments.end(),
                             {"-map", std::to_string(i), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                              "-qp", "0", (*dir / clips[i].name).string()});
        }
        arguments.insert(arguments.end(), {"-map", "3", (*dir / "sound.wav").string()});
        made = new testing::ProgramResult(testing::runProgram("ffmpeg", arguments));
    }
    static void TearDownTestSuite() {
        delete made;
        delete dir;
    }
    // A fatal failure in SetUp keeps the test body from running, so a broken ffmpeg run shows its
    // own errors and not those of absent clips.
    void SetUp() override { ASSERT_EQ(made->status, 0) << made->errors; }

    static std::string clip(const std::string& name) { return (*dir / name).string(); }

    // Static because gtest builds a new fixture object for each test, while the clips have to
    // outlast them all.
    static testing::TempDir* dir;
    static testing::ProgramResult* made;
};

testing::TempDir* FlashGuardToolTest::dir = nullptr;
testing::ProgramResult* FlashGuardToolTest::made = nullptr;

TEST_F(FlashGuardToolTest, AFullFrameAlternationIsHeldFromTheSixthFrameWithinTheFlashBudget) {
    LUMETRA_REQUIRE_GPU();
    Report report = check(clip("alternation.mp4"));
    ASSERT_EQ(report.frames.size(), 45u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(report.frames[std::size_t(i)].held) << "frame " << i;
    }
    EXPECT_TRUE(report.frames[5].held);
    // Frame 5 is due at 5 / 30 = 0.1667 s; the expected value is that time rounded to three
    // decimals.
    EXPECT_DOUBLE_EQ(report.frames[5].seconds, 0.167);
    // What the audience sees: a held frame shows the last accepted one. At most two flashes
    // (dark to bright) begin within any second.
    std::vector<double> flashStarts;
    bool shownWhite = false;
    for (const FrameLine& f : report.frames) {
        bool white = f.index % 2 == 1;
        EXPECT_TRUE(!f.held || white) << "a black frame is never held (frame " << f.index << ")";
        if (!f.held) {
            // Only a change from a shown black to a shown white starts a flash. Frames 1 and 3
            // start one each; frame 5 is held, so black stays on screen and nothing is added.
            if (white && !shownWhite) {
                flashStarts.push_back(f.seconds);
            }
            shownWhite = white;
        }
    }
    ASSERT_GE(flashStarts.size(), 4u) << "flashes resume once the window has moved on";
    // Starts i - 2 and i enclose three flashes, so they must lie a second apart for no second to
    // hold three. The 0.002 covers times rounded to a millisecond.
    for (std::size_t i = 2; i < flashStarts.size(); ++i) {
        EXPECT_GE(flashStarts[i] - flashStarts[i - 2], 1.0 - 0.002) << "flash " << i;
    }
    // The clip has 22 white frames, at 1, 3 and so on to 43, and well over half of them must be
    // held.
    EXPECT_GT(report.held, 15);
}

TEST_F(FlashGuardToolTest, ASlowFadeAndOneFlashASecondHoldNothing) {
    LUMETRA_REQUIRE_GPU();
    for (const char* name : {"fade.mp4", "flash-a-second.mp4"}) {
        Report report = check(clip(name));
        EXPECT_EQ(report.frames.size(), 60u) << name;
        EXPECT_EQ(report.held, 0) << name;
    }
}

TEST_F(FlashGuardToolTest, AFileThatCannotBeOpenedOrDecodedFailsWithAClearError) {
    {
        // The inner block closes the stream, which flushes the bytes to disk before the tool opens
        // the file.
        std::ofstream junk(*dir / "junk.mp4", std::ios::binary);
        for (int i = 0; i < 4096; ++i) {
            junk.put(char(i * 131 % 251));
        }
    }
    struct Case {
        std::string path, message;
    };
    // The three inputs fail at different points: no file at all, a file that is not media, and
    // valid media that has sound but no picture.
    for (const Case& c : {Case{clip("missing.mp4"), "cannot open: No such file"},
                          Case{clip("junk.mp4"), "cannot open: Invalid data"},
                          Case{clip("sound.wav"), "no video stream"}}) {
        auto run = testing::runProgram(LUMETRA_FLASH_GUARD_TOOL, {c.path});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_TRUE(run.output.empty()) << run.output;
        // Searches for the text instead of comparing the whole, so more words may follow the
        // message.
        EXPECT_NE(run.errors.find("flash_guard_tool: " + c.path + ": " + c.message),
                  std::string::npos)
            << run.errors;
    }
}

}  // namespace
}  // namespace lumetra
