// The recording writer with its real encoders and muxer; every file is read back with ffprobe
// and decoded with ffmpeg.
#include "Recording/RecordingSession.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingFailureMessage.h"
#include "TestSupport/ControlledFileSink.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/MediaReadBack.h"
#include "TestSupport/ScopedTimeZone.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>

namespace lumetra {
namespace {

using namespace std::chrono;

using FailingFileControl = testing::SinkControl;
using testing::controlledFiles;

// Defaults to black, which movingPicture relies on when it passes {} and then paints over the
// colour bytes. The fields are in RGB order; picture() puts them into the buffer's BGRA order.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A BGRA picture of one colour, with a square of another in its top-left corner when asked.
std::shared_ptr<PixelBuffer> picture(int width, int height, Colour fill,
                                     std::optional<Colour> marker = std::nullopt,
                                     int markerSide = 0) {
    auto buffer = std::make_shared<PixelBuffer>(
        std::move(PixelBuffer::make(width, height, PixelFormat::bgra).value()));
    // Rows are found through the stride, since a row may take more bytes than width * 4. Stepping
    // by the width would shear the picture whenever rows are padded.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
        for (int x = 0; x < width; ++x) {
            // With the default markerSide of 0 no pixel matches, so a marker colour given without
            // a side leaves the plain fill.
            const Colour c = marker && x < markerSide && y < markerSide ? *marker : fill;
            row[4 * x + 0] = c.b;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.r;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// A picture that changes from frame to frame, as a show does.
std::shared_ptr<PixelBuffer> movingPicture(int width, int height, int index) {
    // Starting from picture() sets the alpha bytes to 255, so the loop below writes just the three
    // colour bytes.
    auto buffer = picture(width, height, {});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
        for (int x = 0; x < width; ++x) {
            // The index shifts the three gradients by different steps, so neighbouring frames
            // differ: the top-left pixel is (0, 0, 0) in B, G, R at index 0 and (3, 5, 7) at index
            // 1. The mask makes the values wrap at 256.
            row[4 * x + 0] = std::uint8_t((x * 4 + index * 3) & 0xFF);
            row[4 * x + 1] = std::uint8_t((y * 4 + index * 5) & 0xFF);
            row[4 * x + 2] = std::uint8_t(((x + y) * 2 + index * 7) & 0xFF);
        }
    }
    return buffer;
}

// Reads tightly packed RGB rows of three bytes a pixel, with no padding. For width 1280, x 180 and
// y 20 the offset is (20 * 1280 + 180) * 3 = 77340. Nothing is bounds-checked here, so callers
// assert the size of the decoded picture first and must pass that picture's own width.
std::array<int, 3> pixelAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// The limits leave room for H.264 and the colour conversion around it, which do not give back
// exact values.
bool isBlack(std::array<int, 3> pixel) {
    return pixel[0] < 24 && pixel[1] < 24 && pixel[2] < 24;
}

bool isRed(std::array<int, 3> pixel) {
    return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
}

// ffprobe reports these times as strings. A missing field counts as zero, so a stream without a
// duration ends at its start.
double endSeconds(const nlohmann::json& stream) {
    return std::stod(stream.value("start_time", std::string("0"))) +
           std::stod(stream.value("duration", std::string("0")));
}

// Keeps a write queue busy until released.
class QueueHold {
public:
    // Puts a task on the serial queue that blocks it, so work added later waits behind it. The
    // task captures the shared state rather than this object, so the mutex and condition stay
    // alive until the task has left them, even if the hold is destroyed first.
    explicit QueueHold(SerialQueue& queue) {
        queue.async([state = state_] {
            std::unique_lock lock(state->mutex);
            // The predicate covers a release that comes before the queue reaches this task: held
            // is already false then and the task does not wait. It also sends spurious wake-ups
            // back to sleep.
            state->released.wait(lock, [&] { return !state->held; });
        });
    }
    // Releasing here keeps a test that leaves early through a failed ASSERT from blocking the
    // queue for good. After an explicit release() the second call changes nothing.
    ~QueueHold() { release(); }

    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->held = false;
        }
        state_->released.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool held = true;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Googletest builds a new fixture for each test, so the folder, main queue, clock and failure list
// start fresh. Within one test they are shared by its sessions, which is why a test looping over
// cases has to clear the failures itself.
class RecordingSessionWriter : public ::testing::Test {
protected:
    // Tests name just the fields they change through designated initializers, which must keep the
    // order of declaration here.
    struct Options {
        RecordingTarget target = RecordingTarget::output();
        std::optional<AudioCaptureFormat> audio;
        double fragmentInterval = 2;
        std::optional<PixelSize> canvasHint;
        RecordingSession::FileCreator createFile;
    };

    std::shared_ptr<RecordingSession> makeSession() { return makeSession(Options{}); }
    std::shared_ptr<RecordingSession> makeSession(Options options) {
        // The callback and the clock capture the fixture, so a session must not call them after
        // the test is over. Failures are stored under the lock because they may come from another
        // thread than the one reading them.
        return RecordingSession::make({.id = UUID::random(),
                                       .target = options.target,
                                       .displayLabel = options.target.name(),
                                       .directory = dir.path(),
                                       .audioFormat = options.audio,
                                       .fragmentInterval = options.fragmentInterval,
                                       .canvasHint = options.canvasHint,
                                       .onFailure =
                                           [this](const RecordingError& error) {
                                               std::lock_guard lock(failuresMutex);
                                               failures.push_back(error);
                                           },
                                       .mainQueue = queue,
                                       .clock = [this] { return wallClock; },
                                       .createFile = options.createFile});
    }

    // Frames at `fps` from `start` on for `seconds`, and with an audio format its sound in
    // buffers of 1024 frames from audioLead seconds before the first frame on, each handed
    // over in time order, the write queue keeping up.
    struct Feed {
        double seconds = 1;
        // Capture times start well away from zero, so a file that kept them unshifted would be
        // noticed: the tests expect the first picture at 0 in the file.
        double start = 100;
        int fps = 30;
        int width = 64;
        int height = 36;
        double audioLead = 0;
        // The sample at a capture time.
        std::function<float(double)> tone = [](double) { return 0.0f; };
        // Buffers starting in [from, to) are never handed over.
        std::optional<std::pair<double, double>> audioGap;
        // Called before each frame with its time.
        std::function<void(double)> beforeFrame;
    };

    void feed(RecordingSession& session, const Feed& f) {
        const auto& format = session.audioFormat();
        // The pool holds 64 buffers, and the drain after 16 below keeps the number waiting in the
        // write queue well under that. Without an audio format the pool is made for one channel
        // and not used.
        auto pool = ProgramAudioBufferPool::make(64, 1024, format ? format->channels : 1);
        const double bufferSeconds = format ? 1024.0 / format->sampleRate : 0;
        double audioAt = f.start - f.audioLead;
        // Rounding keeps a product that lands just under a whole number from losing its last
        // frame.
        const int frames = int(std::lround(f.seconds * f.fps));
        int sinceDrain = 0;
        for (int i = 0; i < frames; ++i) {
            // The time is worked out from the index instead of being summed up, so rounding errors
            // do not build up over a long feed.
            const double at = f.start + double(i) / f.fps;
            // Hands over the sound that starts before the next frame is due. At 48 kHz a buffer
            // lasts 21.3 ms against 33.3 ms for a frame, so one or two go with a frame; an
            // audioLead of 0.5 s puts about 25 before the first one.
            while (format && audioAt < at + 1.0 / f.fps) {
                const bool skipped =
                    f.audioGap && audioAt >= f.audioGap->first && audioAt < f.audioGap->second;
                // A skipped buffer still moves audioAt on, so the sound after a gap keeps its true
                // capture time and the gap shows as missing time.
                if (!skipped) {
                    auto buffer = pool->acquire(1024);
                    auto samples = buffer.samples();
                    for (std::size_t k = 0; k < 1024; ++k) {
                        // The tone is a function of the capture time, not of a sample count, so a
                        // test can look for a sound in the file at the moment it was captured. The
                        // same value goes to each channel of the interleaved buffer.
                        const float value = f.tone(audioAt + double(k) / format->sampleRate);
                        for (int c = 0; c < format->channels; ++c) {
                            samples[k * std::size_t(format->channels) + std::size_t(c)] = value;
                        }
                    }
                    session.append(buffer, audioAt);
                    // The lead can bring more than 16 buffers before a frame, and the drain after
                    // the frame would then come late.
                    if (++sinceDrain == 16) {
                        session.writeQueue().drain();
                        sinceDrain = 0;
                    }
                }
                audioAt += bufferSeconds;
            }
            if (f.beforeFrame) {
                // Runs after the sound belonging to this frame and before the picture is handed
                // over, so a change made here already holds for the frame at this time.
                f.beforeFrame(at);
            }
            session.append(movingPicture(f.width, f.height, i), std::nullopt, at);
            // Waiting after each picture keeps the session below its limit of four waiting frames;
            // without it, frames could be dropped depending on the speed of the machine.
            session.writeQueue().drain();
            sinceDrain = 0;
        }
    }

    // Returns a copy made under the lock, so a test can go through it while the callback may still
    // add to the original.
    std::vector<RecordingError> failuresSeen() {
        std::lock_guard lock(failuresMutex);
        return failures;
    }

    testing::TempDir dir;
    // Completions posted here run when a test calls runUntilIdle, which lets a test check the
    // state before and after them.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // A fixed moment, 10:15:00 UTC on 1 March 2025, so sessions made in one test share their time
    // stamp and have to differ in the rest of the file name.
    WallClockTime wallClock = sys_days{2025y / 3 / 1} + 10h + 15min;
    std::mutex failuresMutex;
    std::vector<RecordingError> failures;
};

// MARK: the file

TEST_F(RecordingSessionWriter, ThreeFramesGiveTwoThirtiethsOfASecondOfVideoOnly) {
    // Buffers handed to a session without an audio format are ignored.
    auto session = makeSession();
    auto pool = ProgramAudioBufferPool::make(4, 1024, 2);
    for (int i = 0; i < 3; ++i) {
        session->append(pool->acquire(1024), 100.0 + i / 30.0);
        session->append(picture(64, 36, {40, 90, 160}), std::nullopt, 100.0 + i / 30.0);
    }
    session->writeQueue().drain();
    EXPECT_EQ(session->framesWrittenBox().get(), 3);
    const auto row = session->finishBlocking(5);
    ASSERT_TRUE(row);
    // The duration runs from the first picture to the last one and gives the last no length of its
    // own: frames at 0, 1/30 and 2/30 s are 0, 20 and 40 in units of 1/600 s, so three frames last
    // 40/600 s.
    EXPECT_DOUBLE_EQ(row->durationSeconds, 40.0 / 600);
    EXPECT_FALSE(row->hasAudio);
    EXPECT_EQ(row->width, 64);
    EXPECT_EQ(row->height, 36);
    EXPECT_EQ(row->sizeBytes, std::int64_t(std::filesystem::file_size(session->fileURL())));

    const auto probe = testing::probeMedia(session->fileURL());
    const auto video = testing::probedStream(probe, "video");
    ASSERT_FALSE(video.is_null()) << session->fileURL();
    EXPECT_TRUE(testing::probedStream(probe, "audio").is_null());
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    // Without B-frames the packets lie in the file in the order they are shown, so the times read
    // back below need no sorting.
    EXPECT_EQ(video["has_b_frames"], 0);
    EXPECT_EQ(video["width"], 64);
    EXPECT_EQ(video["height"], 36);
    EXPECT_EQ(video["time_base"], "1/600");
    std::vector<std::int64_t> times;
    for (const auto& packet : testing::probedPackets(session->fileURL(), "video")) {
        times.push_back(packet.pts);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 20, 40}));
    EXPECT_TRUE(failuresSeen().empty());
}

TEST_F(RecordingSessionWriter, FragmentsAtMostTheIntervalApartAndKeyFramesAtMostSixtyApart) {
    auto session = makeSession({.fragmentInterval = 1});
    feed(*session, {.seconds = 6});
    ASSERT_TRUE(session->finishBlocking(5));
    const auto& file = session->fileURL();

    const auto boxes = testing::topLevelBoxes(file);
    // The moov comes before the first moof, so a file cut off later still has the header a player
    // needs for the fragments already written.
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(boxes[2].type, "moof");
    // Each fragment begins with the first picture after its moof.
    std::vector<double> starts;
    const auto packets = testing::probedPackets(file, "video");
    ASSERT_EQ(packets.size(), 180u);
    // Boxes and packets both come in file order, so one index moving forward is enough to match
    // them.
    std::size_t next = 0;
    for (const auto& box : boxes) {
        if (box.type != "moof") {
            continue;
        }
        // Skips the packets lying before this moof; the next one is the first picture of its
        // fragment. A moof with no picture after it adds no start.
        while (next < packets.size() && packets[next].position < box.offset) {
            ++next;
        }
        if (next < packets.size()) {
            starts.push_back(packets[next].seconds);
        }
    }
    // Six seconds in fragments of at most one second need at least six of them.
    ASSERT_GE(starts.size(), 6u);
    EXPECT_EQ(starts.front(), 0.0);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // The small allowance is for the rounding of seconds held as doubles.
        EXPECT_LE(starts[i] - starts[i - 1], 1.0 + 1e-9) << "fragment " << i;
    }
    int sinceKey = 0;
    int keys = 0;
    for (const auto& packet : packets) {
        // Counts the pictures since the last key frame, which itself counts as 0. With a key at
        // packet 0 the count may reach 59 at packet 59, so packet 60 has to be a key again. Over
        // 180 packets that means keys no later than 0, 60 and 120, hence the three expected below.
        sinceKey = packet.isKeyFrame ? 0 : sinceKey + 1;
        keys += packet.isKeyFrame;
        EXPECT_LT(sinceKey, 60);
    }
    EXPECT_GE(keys, 3);
    EXPECT_TRUE(testing::decodeAll(file).errors.empty());
}

TEST_F(RecordingSessionWriter, SoundAtTheSourceRateOnThePicturesClock) {
    struct Case {
        AudioCaptureFormat format;
        int channels;
    };
    // The format is given as channels, then rate. One mono and one stereo case at different rates
    // show that the sound is neither resampled nor mixed to a fixed layout.
    for (const auto& c : {Case{{1, 44100}, 1}, Case{{2, 48000}, 2}}) {
        SCOPED_TRACE(c.format.sampleRate);
        auto session = makeSession({.audio = c.format});
        feed(*session, {.seconds = 1,
                        .tone = [](double t) { return 0.3f * std::sin(2 * 3.14159 * 440 * t); }});
        const auto row = session->finishBlocking(5);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->hasAudio);
        const auto audio = testing::probedStream(testing::probeMedia(session->fileURL()), "audio");
        ASSERT_FALSE(audio.is_null());
        EXPECT_EQ(audio["codec_name"], "aac");
        // ffprobe gives the sample rate as a string but the channel count as a number, so the two
        // are compared in different types.
        EXPECT_EQ(audio["sample_rate"], std::to_string(int(c.format.sampleRate)));
        EXPECT_EQ(audio["channels"], c.channels);
        EXPECT_EQ(audio["time_base"], "1/" + std::to_string(int(c.format.sampleRate)));
    }
}

// Loud bursts mark capture times: one before the first frame, which must not be written, one
// at 1 s and one at 8 s after it, with buffers lost in between.
TEST_F(RecordingSessionWriter, SoundStartsWithThePictureKeepsItsTimesAndEndsWithIt) {
    constexpr double start = 100;
    // True for 50 ms from the given moment, the end not included.
    auto burst = [](double t, double at) { return t >= at && t < at + 0.05; };
    auto session = makeSession({.audio = AudioCaptureFormat{2, 48000}});
    feed(*session, {.seconds = 10,
                    .start = start,
                    .audioLead = 0.5,
                    .tone =
                        [&](double t) {
                            // The burst at -0.3 s lies inside the lead of 0.5 s, so it is handed
                            // over and has to be cut by the session. The one at 8 s comes after
                            // the gap from 5.0 to 5.3 s: if the gap were closed up, it would be
                            // heard about 0.3 s early.
                            const bool loud =
                                burst(t, start - 0.3) || burst(t, start + 1) || burst(t, start + 8);
                            return loud ? float(0.8 * std::sin(2 * std::numbers::pi * 1000 * t))
                                        : 0.0f;
                        },
                    .audioGap = std::pair{start + 5.0, start + 5.3}});
    ASSERT_TRUE(session->finishBlocking(5));
    const auto& file = session->fileURL();

    const auto probe = testing::probeMedia(file);
    const auto video = testing::probedStream(probe, "video");
    const auto audio = testing::probedStream(probe, "audio");
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio["start_time"], video["start_time"]);
    // The sound comes in blocks of 1024 samples, 21.3 ms at 48 kHz, so it cannot end exactly with
    // the picture.
    EXPECT_NEAR(endSeconds(audio), endSeconds(video), 0.05);

    const auto sound = testing::decodedSound(file);
    ASSERT_GT(sound.size(), 48000u * 9);
    std::vector<double> onsets;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        // The level is half the burst's peak of 0.8, which the 1 kHz tone reaches within a tenth
        // of a millisecond. A burst crosses it many times, so crossings within half a second of
        // the last onset count as the same burst.
        if (std::fabs(sound[i]) > 0.4 && (onsets.empty() || i / 48000.0 - onsets.back() > 0.5)) {
            onsets.push_back(i / 48000.0);
        }
    }
    // Exactly two: a third onset would mean that the burst from before the first frame got into
    // the file.
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[0], 1.0, 0.005);
    EXPECT_NEAR(onsets[1], 8.0, 0.005);
}

// MARK: canvas

TEST(RecordingSessionCanvas, SourcesFitInsideUltraHDKeepingEvenSides) {
    struct Case {
        double width, height;
        PixelSize canvas;
    };
    // The sides shrink by one factor and are then rounded down to even numbers, but not below 2.
    // For 640x3000 the height sets the factor, 2160 / 3000 = 0.72; the width becomes 460.8 and
    // then 460. A source that already fits is not enlarged, apart from the 1x1 case that reaches
    // the minimum.
    const Case cases[] = {
        {1920, 1080, {1920, 1080}},
        {4032, 3024, {2880, 2160}},
        {1081, 721, {1080, 720}},
        {7680, 4320, {3840, 2160}},
        {1, 1, {2, 2}},
        {640, 3000, {460, 2160}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingSession::canvasSize(c.width, c.height), c.canvas)
            << c.width << "x" << c.height;
    }
    // The bit rate is eight bits a pixel with a floor of 2,000,000: 1920x1080 gives 16,588,800,
    // while 320x240 would give just 614,400 and is raised to the floor.
    const auto settings = RecordingSession::h264Settings(1920, 1080);
    EXPECT_EQ(settings.bitRate, 1920 * 1080 * 8);
    EXPECT_EQ(RecordingSession::h264Settings(320, 240).bitRate, 2'000'000);
}

TEST_F(RecordingSessionWriter, CanvasComesFromTheSourceTheHintOrTheFirstPicture) {
    struct Case {
        const char* name;
        RecordingTarget target;
        std::optional<PixelSize> hint;
        PixelSize image;
        std::optional<PixelSize> source;
        PixelSize canvas;
    };
    // Where more than one is given, the source size wins over the hint, and the hint over the
    // picture's own size. The large camera picture goes through the same fit as canvasSize:
    // 4032x3024 becomes 2880x2160.
    const Case cases[] = {
        {"a large camera without hint",
         RecordingTarget::camera("c"),
         {},
         {4032, 3024},
         {},
         {2880, 2160}},
        {"the hint",
         RecordingTarget::camera("c"),
         PixelSize{1280, 720},
         {640, 360},
         {},
         {1280, 720}},
        {"the source over the hint",
         RecordingTarget::output(),
         PixelSize{1280, 720},
         {320, 180},
         PixelSize{640, 360},
         {640, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = makeSession({.target = c.target, .canvasHint = c.hint});
        // Even a session with a hint has no canvas yet, since a source size coming with the first
        // picture may still overrule it.
        EXPECT_FALSE(session->snapshotCanvas());
        session->append(picture(c.image.width, c.image.height, {200, 200, 200}), c.source, 100);
        session->writeQueue().drain();
        EXPECT_EQ(session->snapshotCanvas(), c.canvas);
        EXPECT_EQ(session->publishedVideoSize(), c.canvas);
        const auto row = session->finishBlocking(5);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->width, c.canvas.width);
        EXPECT_EQ(row->height, c.canvas.height);
        const auto video = testing::probedStream(testing::probeMedia(session->fileURL()), "video");
        EXPECT_EQ(video["width"], c.canvas.width);
        EXPECT_EQ(video["height"], c.canvas.height);
        // Leaves out decoding the 2880x2160 case, whose size has already been checked through the
        // row and the probe.
        if (c.canvas.width > 1280) {
            continue;
        }
        // Pictures of the canvas's shape fill it.
        const auto rgb = testing::decodedPicture(session->fileURL());
        ASSERT_EQ(rgb.size(), std::size_t(c.canvas.width) * c.canvas.height * 3);
        // Two opposite corners are enough: a black bar on any of the four sides would cover one of
        // them.
        EXPECT_FALSE(isBlack(pixelAt(rgb, c.canvas.width, 2, 2)));
        EXPECT_FALSE(
            isBlack(pixelAt(rgb, c.canvas.width, c.canvas.width - 3, c.canvas.height - 3)));
    }
}

TEST_F(RecordingSessionWriter, APictureOfAnotherShapeSitsCentredOnBlackWithItsCornersInPlace) {
    auto session =
        makeSession({.target = RecordingTarget::camera("c"), .canvasHint = PixelSize{1280, 720}});
    // 640x480 scaled by 1.5 to 960x720, 160 pixels of black either side.
    session->append(picture(640, 480, {0, 160, 0}, Colour{255, 0, 0}, 32), std::nullopt, 100);
    // The single frame's write is not drained first; the finish has to include what was handed
    // over before it.
    ASSERT_TRUE(session->finishBlocking(5));
    const auto rgb = testing::decodedPicture(session->fileURL());
    ASSERT_EQ(rgb.size(), 1280u * 720 * 3);
    // The picture covers x from 160 to 1119, so 150 and 1130 lie about ten pixels outside it, far
    // enough from the edge not to catch blurring from the scaling.
    for (int y : {4, 360, 715}) {
        EXPECT_TRUE(isBlack(pixelAt(rgb, 1280, 150, y))) << y;
        EXPECT_TRUE(isBlack(pixelAt(rgb, 1280, 1130, y))) << y;
    }
    // The 32-pixel marker grows to 48 and covers x 160 to 207 and y 0 to 47. Red at (180, 20) and
    // none at the lower left or upper right shows that the picture is neither flipped nor
    // mirrored.
    EXPECT_TRUE(isRed(pixelAt(rgb, 1280, 180, 20)));
    EXPECT_FALSE(isRed(pixelAt(rgb, 1280, 180, 700)));
    EXPECT_FALSE(isRed(pixelAt(rgb, 1280, 1100, 20)));
    const auto inside = pixelAt(rgb, 1280, 640, 360);
    EXPECT_GT(inside[1], 120);
    EXPECT_LT(inside[0], 40);
}

// MARK: names

TEST(RecordingSessionNames, CameraIdentitiesBecomeSafeFileNameParts) {
    struct Case {
        std::string identity;
        std::string component;
    };
    // Letters are lowered, runs of other characters become one hyphen, and hyphens and underscores
    // at the ends go, while an underscore inside stays. Nothing left gives "camera". The limit is
    // 64 characters and the ends are trimmed after the cut: 63 letters followed by "--b" are cut
    // just behind a hyphen, which then goes too, leaving 63.
    const Case cases[] = {
        {"usb-Cam#1 (Front)", "usb-cam-1-front"},
        {"###", "camera"},
        {"__Side_Cam__", "side_cam"},
        {"../../etc/passwd", "etc-passwd"},
        {"Caf\u00e9 \u00dcber", "caf\u00e9-\u00fcber"},
        // Marks stay with their letters; a letter's full lower case may be longer.
        {"Cafe\u0301", "cafe\u0301"},
        {"\u0130stanbul", "i\u0307stanbul"},
        {"\xff\xfe"
         "cam",
         "cam"},
        {std::string(70, 'a') + "-" + std::string(29, 'b'), std::string(64, 'a')},
        {std::string(63, 'a') + "--b", std::string(63, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingTarget::sanitizedFileComponent(c.identity), c.component) << c.identity;
    }
}

TEST_F(RecordingSessionWriter, FilesStartedInOneSecondGetTheirOwnNames) {
    // Local time is UTC, so that file names are known.
    const testing::ScopedTimeZone utc("UTC");
    std::vector<std::string> names;
    std::vector<std::shared_ptr<RecordingSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(makeSession());
        names.push_back(sessions.back()->fileURL().filename().string());
    }
    // The camera names carry no number although three files have the same time stamp: a number is
    // added when the whole name is taken, not when the second is.
    sessions.push_back(makeSession({.target = RecordingTarget::camera("usb-Cam#1 (Front)")}));
    names.push_back(sessions.back()->fileURL().filename().string());
    sessions.push_back(makeSession({.target = RecordingTarget::camera("###")}));
    names.push_back(sessions.back()->fileURL().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"2025-03-01_10-15-00_output.mp4",
                                               "2025-03-01_10-15-00_output_2.mp4",
                                               "2025-03-01_10-15-00_output_3.mp4",
                                               "2025-03-01_10-15-00_input_usb-cam-1-front.mp4",
                                               "2025-03-01_10-15-00_input_camera.mp4"}));
    // Each name is taken from the start, and a file left there by anyone else is never reused.
    for (const auto& session : sessions) {
        // No frame has been appended yet, so the file has to exist from the making of the session;
        // that is what keeps the next session off its name.
        EXPECT_TRUE(std::filesystem::exists(session->fileURL()));
    }
    // The link points at nothing, so a check that follows links would report the name as free. It
    // has to count as taken, which moves the next session from 4 to 5.
    std::filesystem::create_symlink(dir / "nowhere", dir / "2025-03-01_10-15-00_output_4.mp4");
    EXPECT_EQ(makeSession()->fileURL().filename(), "2025-03-01_10-15-00_output_5.mp4");
}

// MARK: intake

TEST_F(RecordingSessionWriter, FramesArePacedAndAtMostFourWaitOnAHeldQueue) {
    struct Case {
        RecordingTarget target;
        double skippedAfter;
        double takenAfter;
    };
    for (const auto& c : {Case{RecordingTarget::camera("c"), 0.005, 0.009},
                          Case{RecordingTarget::output(), 0.008, 0.0084}}) {
        SCOPED_TRACE(c.target.key());
        auto session = makeSession({.target = c.target});
        // Declared after the session, so it is destroyed first and the queue is free again before
        // the session goes, even when an assertion ends the test early.
        QueueHold hold(session->writeQueue());
        auto frame = picture(64, 36, {10, 20, 30});
        double at = 100;
        session->append(frame, std::nullopt, at);
        session->append(frame, std::nullopt, at + c.skippedAfter);
        EXPECT_EQ(session->pendingFrameCount(), 1);
        // Counted from the first frame at 100, not from the skipped one: a skipped frame does not
        // move the time the pace is measured from. For the camera the next frame is at 100.009,
        // just 4 ms after the skipped one, and is still taken.
        at += c.takenAfter;
        session->append(frame, std::nullopt, at);
        EXPECT_EQ(session->pendingFrameCount(), 2);
        for (int i = 0; i < 2; ++i) {
            at += 0.04;
            session->append(frame, std::nullopt, at);
        }
        EXPECT_EQ(session->pendingFrameCount(), 4);
        EXPECT_EQ(session->droppedFrameCount(), 1) << "the paced one";
        // Its time is 40 ms after the last one, so the pace lets it through and the full queue is
        // the reason for the drop.
        session->append(frame, std::nullopt, at + 0.04);
        EXPECT_EQ(session->pendingFrameCount(), 4);
        EXPECT_EQ(session->droppedFrameCount(), 2);
        // Pictures without area are ignored, not counted.
        session->append(picture(1, 36, {}), std::nullopt, at + 0.08);
        EXPECT_EQ(session->droppedFrameCount(), 2);
        // The release must come before the drain, which would otherwise wait for a task that this
        // same thread has yet to let go.
        hold.release();
        session->writeQueue().drain();
        EXPECT_EQ(session->pendingFrameCount(), 0);
        EXPECT_EQ(session->framesWrittenBox().get(), 4);
        // The dropped frame's time was never taken: one just after it is.
        session->append(frame, std::nullopt, at + 0.041);
        session->writeQueue().drain();
        EXPECT_EQ(session->framesWrittenBox().get(), 5);
        // An earlier time passes the intake but is not written before a later picture.
        session->append(frame, std::nullopt, at - 1);
        session->writeQueue().drain();
        EXPECT_EQ(session->framesWrittenBox().get(), 5);
        EXPECT_TRUE(session->finishBlocking(5));
    }
}

TEST_F(RecordingSessionWriter, ATapFasterThanTheWriterCountsEveryFrameItOffered) {
    auto session = makeSession({.target = RecordingTarget::camera("c")});
    // The writer is behind: its queue takes nothing until released.
    QueueHold hold(session->writeQueue());
    auto frame = picture(64, 36, {10, 20, 30});
    // Ten frames at 30 a second: four wait, six find the queue full.
    for (int i = 0; i < 10; ++i) {
        session->append(frame, std::nullopt, 100 + i / 30.0);
    }
    // 2 ms after the last one taken: above the tap's rate.
    session->append(frame, std::nullopt, 100 + 3 / 30.0 + 0.002);
    hold.release();
    session->writeQueue().drain();
    // A time before the last one written passes the intake, and is dropped on the queue.
    session->append(frame, std::nullopt, 99);
    // A GPU-only picture without a read-back free, one above the rate, one read back.
    ASSERT_TRUE(session->reserveSnapshot(101));
    // The argument names the counter that the lost picture goes to. Dropping it gives the
    // reservation back but not its time: 101.001 is still refused as too close to 101.
    session->dropSnapshot(&FrameCounts::snapshotBusy);
    EXPECT_FALSE(session->reserveSnapshot(101.001));
    ASSERT_TRUE(session->reserveSnapshot(101.5));
    session->appendSnapshot(frame->pixels(), frame, 101.5);
    session->countRepeated();
    session->writeQueue().drain();
    ASSERT_TRUE(session->finishBlocking(5));
    // After the finish: offered, not written.
    session->append(frame, std::nullopt, 103);
    session->writeQueue().drain();

    const FrameCounts counts = session->frameCounts();
    // The 17 offers are the ten frames, the one 2 ms later, the one at 99, three reservations, one
    // repeat and the one after the finish. The five written are the four that waited in the queue
    // and the picture read back at 101.5.
    EXPECT_EQ(counts, (FrameCounts{.offered = 17,
                                   .written = 5,
                                   .repeated = 1,
                                   .aboveRate = 3,
                                   .snapshotBusy = 1,
                                   .writerBehind = 6,
                                   .notWritten = 1}));
    // An offered frame ends under exactly one outcome, so the sums must match. A new way of losing
    // a frame needs a counter that dropped() includes, or this breaks.
    EXPECT_EQ(counts.written + counts.repeated + counts.dropped(), counts.offered);
    EXPECT_EQ(session->droppedFrameCount(), counts.dropped());
    EXPECT_EQ(session->framesWrittenBox().get(), counts.written);
    EXPECT_EQ(testing::probedPackets(session->fileURL(), "video").size(), 5u);
}

// GPU-only pictures taken before the stop whose read-backs come back after it: the finish
// asked for meanwhile waits for each, written or dropped, and then the file holds them. The
// blocking finish at quit does not wait, its main queue may be the one the read-backs need.
TEST_F(RecordingSessionWriter, TheFinishWaitsForTheSnapshotsReservedBeforeIt) {
    auto session = makeSession({.target = RecordingTarget::camera("c")});
    auto frame = picture(64, 36, {10, 20, 30});
    for (const double at : {100.0, 100.1, 100.2}) {
        ASSERT_TRUE(session->reserveSnapshot(at));
    }
    // The outer optional tells whether the completion has run, the inner one whether it brought a
    // recording. One level could not tell a finish still waiting from one that ended without a
    // file.
    std::optional<std::optional<Recording>> finished;
    session->finish([&](std::optional<Recording> row) { finished = std::move(row); });
    // The write queue is drained first, so that a completion it posts is already on the main queue
    // when that is run. The other way round, the checks for an unfinished session could pass by
    // mere timing.
    session->writeQueue().drain();
    queue->runUntilIdle();
    EXPECT_FALSE(finished) << "three read-backs are still in flight";

    session->appendSnapshot(frame->pixels(), frame, 100.0);
    session->appendSnapshot(frame->pixels(), frame, 100.1);
    session->writeQueue().drain();
    queue->runUntilIdle();
    EXPECT_FALSE(finished) << "one read-back is still in flight";
    EXPECT_EQ(session->snapshotsInFlight(), 1);

    // A dropped read-back has to end its reservation just as a written one does, or the finish
    // would wait on it for good.
    session->dropSnapshot(&FrameCounts::notWritten);
    session->writeQueue().drain();
    queue->runUntilIdle();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*finished) << "the two pictures read back make the file";
    EXPECT_EQ(session->frameCounts(), (FrameCounts{.offered = 3, .written = 2, .notWritten = 1}));
    EXPECT_EQ(testing::probedPackets(session->fileURL(), "video").size(), 2u);

    auto quitting = makeSession({.target = RecordingTarget::camera("d")});
    quitting->append(frame, std::nullopt, 100);
    ASSERT_TRUE(quitting->reserveSnapshot(100.1));
    // The reservation at 100.1 is left open on purpose. An answer has to come within the five
    // seconds all the same, holding the one frame appended directly.
    const auto row = quitting->finishBlockingAnswer(5);
    ASSERT_TRUE(row) << "the blocking finish did not wait for the read-back";
    ASSERT_TRUE(*row);
    EXPECT_EQ(testing::probedPackets(quitting->fileURL(), "video").size(), 1u);
}

TEST_F(RecordingSessionWriter, AFinishedSessionWritesNothingMore) {
    auto session = makeSession({.audio = AudioCaptureFormat{2, 48000}});
    feed(*session, {.seconds = 0.5});
    const auto row = session->finishBlocking(5);
    ASSERT_TRUE(row);
    const auto size = std::filesystem::file_size(session->fileURL());
    // These times are later than the first feed's, which ends before 100.5, so the frames are
    // turned away because the session is finished and not because they are out of order.
    feed(*session, {.seconds = 0.5, .start = 101});
    // A second finish gives the same row again instead of an empty answer or a new one.
    EXPECT_EQ(session->finishBlocking(5), row);
    EXPECT_EQ(std::filesystem::file_size(session->fileURL()), size);
}

// MARK: failures

TEST_F(RecordingSessionWriter, AFullDiskAfterSevenSecondsKeepsThePlayablePrefix) {
    auto control = std::make_shared<FailingFileControl>();
    auto session = makeSession({.fragmentInterval = 2, .createFile = controlledFiles(control)});
    testing::LogCapture log;
    feed(*session, {.seconds = 9, .beforeFrame = [&](double at) {
                        // Writing starts to fail with the frame 7 s after the first. With
                        // fragments of 2 s, those up to 6 s are on disk by then and the one from 6
                        // to 8 s is lost, which gives the bounds on the duration below.
                        if (at >= 107) {
                            control->failWith = ENOSPC;
                        }
                    }});
    const auto row = session->finishBlocking(5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->truncated, true);
    EXPECT_GE(row->durationSeconds, 6.0);
    EXPECT_LT(row->durationSeconds, 8.0);
    EXPECT_EQ(row->sizeBytes, std::int64_t(std::filesystem::file_size(session->fileURL())));

    const auto seen = failuresSeen();
    // Frames go on arriving for two seconds after the disk is full, but the failure is reported
    // once and logged once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], RecordingError::posix(ENOSPC));
    EXPECT_EQ(RecordingFailureMessage::text(seen[0]),
              "Recording stopped: the disk is full. The clip up to this point was kept.");
    EXPECT_EQ(log.count(LogCategory::recording, "write failed"), 1u);
    // What is kept plays, as far as the row says.
    const auto decoded = testing::decodeAll(session->fileURL(), row->durationSeconds);
    EXPECT_TRUE(decoded.succeeded) << decoded.errors;
    EXPECT_GE(decoded.videoFrames, int(row->durationSeconds * 30));
}

TEST_F(RecordingSessionWriter, AFileThatCannotBeWrittenFailsOnceWithTheOperatorsText) {
    struct Case {
        const char* name;
        int error;
        bool missingFolder;
        const char* log;
        std::string text;
    };
    // The first two cases make the file sink fail; the third injects no error and relies on a
    // folder that does not exist. That one fails at an earlier step with a different log line, and
    // its error has no text of its own, so the general one with the POSIX number is shown.
    const Case cases[] = {
        {"no permission", EACCES, false, "[Recording] startWriting failed: Permission denied",
         "Recording stopped: the recordings folder is not writable."},
        {"no space", ENOSPC, false, "[Recording] startWriting failed: No space left on device",
         "Recording stopped: the disk is full. The clip up to this point was kept."},
        {"no folder", 0, true, "[Recording] AVAssetWriter init failed: No such file or directory",
         "Recording stopped after a write error (POSIX 2). The clip up to the failure was kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so a failure left from the case before would break the
        // count of one.
        failures.clear();
        auto control = std::make_shared<FailingFileControl>();
        control->failWith = c.error;
        testing::TempDir elsewhere;
        // Built directly, since makeSession takes the fixture's folder and one case needs a folder
        // that is missing.
        auto session =
            RecordingSession::make({.id = UUID::random(),
                                    .target = RecordingTarget::output(),
                                    .displayLabel = "Output",
                                    .directory = c.missingFolder ? elsewhere / "gone" : dir.path(),
                                    .onFailure =
                                        [this](const RecordingError& error) {
                                            std::lock_guard lock(failuresMutex);
                                            failures.push_back(error);
                                        },
                                    .mainQueue = queue,
                                    .createFile = controlledFiles(control)});
        // The capture starts after the session is made, so the expected line has to come from the
        // first frames and not from the making of the session.
        testing::LogCapture log;
        feed(*session, {.seconds = 0.5});
        // The main queue has not been run at this point, so the failure has to reach the callback
        // without it.
        const auto seen = failuresSeen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(RecordingFailureMessage::text(seen[0]), c.text);
        EXPECT_EQ(log.count(LogCategory::recording, c.log), 1u);
        // Later frames do not set the file up again.
        EXPECT_EQ(session->framesWrittenBox().get(), 0);
        // With no picture written there is nothing to keep, so the finish gives no row, and no
        // empty file may stay behind under the session's name.
        EXPECT_EQ(session->finishBlocking(5), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(session->fileURL()));
    }
}

}  // namespace
}  // namespace lumetra
