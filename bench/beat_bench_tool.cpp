// Runs the beat analysis over a WAV file as fast as it can, fed block by block as the capture
// tap feeds it (each block once its last sample has arrived), with the 30 Hz ticker on a
// virtual clock that follows the audio. Prints "beat <seconds>" per beat at the grid's time of
// that beat (seconds into the file, so the lines can be scored against known beats), then "tempo
// <bpm>", "confidence <0..1>" and "speed <audio seconds analysed per CPU second>".

#include "Audio/AudioBeatEngine.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

// One frame is channels consecutive values, so the frame count is samples.size() / channels. The
// zeros mean that no format has been read yet, which readWav checks before it accepts a data
// chunk.
struct WavAudio {
    int channels = 0;
    double sampleRate = 0;
    std::vector<float> samples;  // interleaved
};

// Works for any host byte order and any alignment. Each byte is widened to unsigned before the
// shift, so a high top byte cannot overflow a signed int. Bytes 44 AC 00 00 give 0xAC44, that is
// 44100.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// PCM of 16, 24 or 32 bits, or 32-bit float (also in an extensible header).
std::expected<WavAudio, std::string> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path);
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::unexpected("not a RIFF WAVE file");
    }
    int format = 0;
    int bits = 0;
    WavAudio audio;
    // Chunks start after the 12-byte RIFF header, each with an 8-byte header of its own. Unknown
    // chunks are skipped, and the first data chunk ends the walk.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = le32(chunk + 4);
        // The loop condition leaves at least 8 bytes from at, so the subtraction cannot wrap. Past
        // this check the whole chunk body lies inside the buffer.
        if (size > bytes.size() - at - 8) {
            return std::unexpected("truncated chunk");
        }
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            format = le16(body);
            audio.channels = le16(body + 2);
            audio.sampleRate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26) {
                format = le16(body + 24);  // the sub-format's first two bytes
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (audio.channels <= 0 || audio.sampleRate <= 0) {
                return std::unexpected("data before a valid format chunk");
            }
            // The format check below comes before the division by width, because fewer than 8 bits
            // would make width zero.
            const int width = bits / 8;
            const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
            const bool floats = format == 3 && bits == 32;
            if (!pcm && !floats) {
                return std::unexpected(
                    fmt::format("unsupported sample format {} with {} bits", format, bits));
            }
            const std::size_t count = size / std::size_t(width);
            audio.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* p = body + i * std::size_t(width);
                if (floats) {
                    std::memcpy(&audio.samples[i], p, 4);
                } else if (bits == 16) {
                    // Full scale maps to -1 up to just under 1: -32768 gives -1.0 and 16384 gives
                    // 0.5.
                    audio.samples[i] = float(std::int16_t(le16(p))) / 32768.0f;
                } else if (bits == 24) {
                    const auto v = std::int32_t(le32(p) << 8 & 0xFFFFFF00u) >> 8;
                    audio.samples[i] = float(v) / 8388608.0f;
                } else {
                    // A double holds every 32-bit integer exactly, so rounding happens once, in
                    // the final conversion to float.
                    audio.samples[i] = float(double(std::int32_t(le32(p))) / 2147483648.0);
                }
            }
            return audio;
        }
        // Chunk bodies are padded to an even length and the size field leaves the pad byte out: a
        // 5-byte body advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::unexpected("no data chunk");
}

// The capture seam, fed from the file instead of a device.
class FileCaptureGraph final : public AudioCaptureGraph {
public:
    explicit FileCaptureGraph(AudioCaptureFormat format) : format_(format) {}
    // Both completions run inside the call itself, not later on a queue, so the engine must cope
    // with being called back before prepare or start returns.
    void prepare(AudioDevicePin, PrepareCompletion completion) override { completion(format_); }
    void start(std::size_t blockFrames, TapBlock tap,
               std::function<void(std::optional<std::string>)> completion) override {
        // The engine chooses the block size and main reads it back to slice the file the same way.
        blockFrames_ = blockFrames;
        tap_ = std::move(tap);
        completion(std::nullopt);
    }
    // Dropping the tap makes tap() test false, which main uses to tell whether capture is on.
    void stop() override { tap_ = {}; }
    void setConfigurationChangeHandler(std::function<void()>) override {}

    std::size_t blockFrames() const { return blockFrames_; }
    const TapBlock& tap() const { return tap_; }

private:
    AudioCaptureFormat format_;
    std::size_t blockFrames_ = 0;
    TapBlock tap_;
};

// Counts every thread of the process, so work the engine might do off the calling thread is
// included.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

// Returns 2 for wrong usage, 1 when the file cannot be read or the analysis does not start, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.wav>\n", argv[0]);
        return 2;
    }
    auto audio = readWav(argv[1]);
    if (!audio) {
        std::fprintf(stderr, "%s: %s\n", argv[1], audio.error().c_str());
        return 1;
    }
    const auto graph =
        std::make_shared<FileCaptureGraph>(AudioCaptureFormat{audio->channels, audio->sampleRate});
    // Starting the clock at 0 makes queue times equal to seconds into the file, so beat times need
    // no offset.
    ManualMainQueue queue(0);
    auto engine = AudioBeatEngine::create({&queue, queue.clock(), systemWallClock(), nullptr});
    // The override has to be in place before start(), so that the engine captures from the file.
    engine->captureGraphOverride = graph;
    engine->start();
    queue.runUntilIdle();
    if (!engine->isRunning() || !graph->tap()) {
        std::fprintf(stderr, "the analysis did not start\n");
        return 1;
    }

    const auto channels = std::size_t(audio->channels);
    const std::size_t totalFrames = audio->samples.size() / channels;
    const std::size_t block = graph->blockFrames();
    std::vector<double> beats;
    // Room for six beats a second plus 16, so 10 s of audio reserves 76. This keeps reallocation
    // out of the timed loop in ordinary music; more beats still fit.
    beats.reserve(std::size_t(double(totalFrames) / audio->sampleRate * 6) + 16);
    long lastCount = engine->beatCount();
    const double cpuStart = cpuSeconds();
    for (std::size_t frame = 0; frame < totalFrames; frame += block) {
        const std::size_t frames = std::min(block, totalFrames - frame);
        // The clock moves first, so a block is stamped with the time its last sample arrives: 480
        // frames at 48 kHz are handed over at 0.010 s. The last block may be shorter and advances
        // the clock by less.
        queue.advance(double(frames) / audio->sampleRate);
        graph->tap()(audio->samples.data() + frame * channels, frames, audio->channels,
                     queue.now());
        // A late tick may count several beats: the earlier ones lie whole intervals back.
        const long counted = engine->beatCount() - lastCount;
        // Counts down so that beats are stored in time order: three new beats at 120 bpm with the
        // last at 10.0 give 9.0, 9.5 and 10.0. With no new beat the body, and its division by the
        // tempo, is skipped.
        for (long k = counted - 1; k >= 0; --k) {
            beats.push_back(engine->lastBeatTime() - double(k) * 60 / engine->bpm());
        }
        lastCount = engine->beatCount();
    }
    // Taken before printing, and started after the file was read, so neither counts towards the
    // speed.
    const double cpu = cpuSeconds() - cpuStart;
    const double audioSeconds = double(totalFrames) / audio->sampleRate;

    for (double beat : beats) {
        std::printf("beat %.3f\n", beat);
    }
    std::printf("tempo %.2f\n", engine->bpm());
    std::printf("confidence %.3f\n", engine->confidence());
    // A run too short for the CPU clock to register prints 0.0 instead of dividing by zero.
    std::printf("speed %.1f\n", cpu > 0 ? audioSeconds / cpu : 0.0);
    return 0;
}
