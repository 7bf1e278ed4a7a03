// Writes 60 s of 1920x1080 at 30 frames a second with 48 kHz stereo program audio through
// RecordingSession, into a fragmented MP4 file of a temporary folder, twice: paced in real
// time (frames from this thread every 1/30 s at their tick's time, sound from an audio thread
// every 1024 frames at its capture time),
// then unpaced (media times of their own, as fast as the write queue takes them; the feeder
// waits instead of letting frames drop). Prints for each run the CPU seconds of the process,
// the wall time with the finish included, the frames written and dropped, and the allocations
// made by the calling threads inside append (the hot paths); for the unpaced run also its
// speed as a multiple of real time.
//
//   recording_write_tool [--seconds N]    (60 by default)

#include "CountingAllocator.h"
#include "ToolArguments.h"

#include "Audio/ProgramAudioBuffer.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingSession.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr double sampleRate = 48000;
constexpr std::size_t bufferFrames = 1024;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A second of moving pictures: a gradient that drifts, bars that sweep and fine texture, so
// that the encoder has motion and detail to code, as a show gives it.
std::vector<std::shared_ptr<const PixelBuffer>> makePictures() {
    std::vector<std::shared_ptr<const PixelBuffer>> pictures;
    std::uint32_t noise = 12345;
    for (int index = 0; index < fps; ++index) {
        auto buffer = PixelBuffer::make(width, height, PixelFormat::bgra).value();
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buffer.data() + std::ptrdiff_t(y) * buffer.stride();
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 28);
                const bool bar = ((x + index * 24) / 160) % 3 == 0;
                row[4 * x + 0] = std::uint8_t((x / 8 + index * 4 + grain) & 0xFF);
                row[4 * x + 1] = std::uint8_t((y / 5 + index * 2 + grain) & 0xFF);
                row[4 * x + 2] = std::uint8_t(bar ? 220 : ((x + y) / 12 + grain) & 0xFF);
                row[4 * x + 3] = 255;
            }
        }
        pictures.push_back(std::make_shared<const PixelBuffer>(std::move(buffer)));
    }
    return pictures;
}

void fillTone(ProgramAudioBuffer& buffer, std::int64_t firstFrame) {
    auto samples = buffer.samples();
    for (std::size_t k = 0; k < buffer.frames(); ++k) {
        const double t = double(firstFrame + std::int64_t(k)) / sampleRate;
        const float value = float(0.25 * std::sin(2 * std::numbers::pi * 440 * t));
        samples[2 * k] = value;
        samples[2 * k + 1] = value;
    }
}

struct Run {
    double cpu = 0;
    double wall = 0;
    std::int64_t written = 0;
    std::int64_t dropped = 0;
    std::int64_t bytes = 0;
    std::uint64_t frameAllocations = 0;
    std::uint64_t audioAllocations = 0;
    std::int64_t frames = 0;
    std::int64_t buffers = 0;
    bool finished = false;
};

// One run's session, its audio buffers and the clocks it started at.
struct Recorder {
    std::shared_ptr<ProgramAudioBufferPool> pool;
    std::shared_ptr<RecordingSession> session;
    double cpuStart = 0;
    std::chrono::steady_clock::time_point wallStart;

    explicit Recorder(const std::filesystem::path& folder)
        : pool(ProgramAudioBufferPool::make(80, bufferFrames, 2)),
          session(RecordingSession::make({.id = UUID::random(),
                                          .target = RecordingTarget::output(),
                                          .displayLabel = "Output",
                                          .directory = folder,
                                          .audioFormat = AudioCaptureFormat{2, sampleRate},
                                          .fragmentInterval = 2,
                                          .onFailure =
                                              [](const RecordingError& error) {
                                                  std::fprintf(
                                                      stderr, "recording failed: %s\n",
                                                      error.localizedDescription().c_str());
                                              },
                                          .mainQueue = std::make_shared<ManualMainQueue>()})),
          cpuStart(cpuSeconds()),
          wallStart(std::chrono::steady_clock::now()) {}

    // Finishes the file, fills in the figures and removes it.
    void finish(Run& run) {
        const auto row = session->finishBlocking(60);
        run.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        run.cpu = cpuSeconds() - cpuStart;
        run.written = session->framesWrittenBox().get();
        run.dropped = session->droppedFrameCount();
        run.finished = row.has_value();
        run.bytes = row ? row->sizeBytes : 0;
        std::error_code ignored;
        std::filesystem::remove(session->fileURL(), ignored);
    }
};

// Frames on this thread at their real times, sound from a thread of its own.
Run paced(const std::filesystem::path& folder,
          const std::vector<std::shared_ptr<const PixelBuffer>>& pictures, int seconds) {
    Run run;
    Recorder recorder(folder);
    auto& pool = recorder.pool;
    auto& session = recorder.session;
    const double start = systemUptime();
    const std::int64_t frames = std::int64_t(seconds) * fps;
    const std::int64_t buffers =
        std::int64_t(std::ceil(seconds * sampleRate / double(bufferFrames)));
    std::thread audio([&] {
        std::uint64_t allocations = 0;
        for (std::int64_t i = 0; i < buffers; ++i) {
            const double due = start + double(i + 1) * bufferFrames / sampleRate;
            std::this_thread::sleep_for(std::chrono::duration<double>(due - systemUptime()));
            auto buffer = pool->acquire(bufferFrames);
            if (!buffer) {
                continue;
            }
            fillTone(buffer, i * std::int64_t(bufferFrames));
            const auto before = bench::threadAllocations;
            // A capture time is the buffer's first sample.
            session->append(buffer, due - double(bufferFrames) / sampleRate);
            allocations += bench::threadAllocations - before;
        }
        run.audioAllocations = allocations;
    });
    for (std::int64_t i = 0; i < frames; ++i) {
        const double due = start + double(i) / fps;
        std::this_thread::sleep_for(std::chrono::duration<double>(due - systemUptime()));
        const auto& picture = pictures[std::size_t(i % fps)];
        const auto before = bench::threadAllocations;
        // The tick's own time, as the display link gives it: a late wake-up is not a gap.
        session->append(picture, std::nullopt, due);
        run.frameAllocations += bench::threadAllocations - before;
    }
    audio.join();
    run.frames = frames;
    run.buffers = buffers;
    recorder.finish(run);
    return run;
}

// Media times of their own, each frame and buffer as soon as the queue has room for it.
Run unpaced(const std::filesystem::path& folder,
            const std::vector<std::shared_ptr<const PixelBuffer>>& pictures, int seconds) {
    Run run;
    Recorder recorder(folder);
    auto& pool = recorder.pool;
    auto& session = recorder.session;
    constexpr double start = 1000;
    const std::int64_t frames = std::int64_t(seconds) * fps;
    std::int64_t buffer = 0;
    auto waitWhile = [](auto full) {
        while (full()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    for (std::int64_t i = 0; i < frames; ++i) {
        const double at = start + double(i) / fps;
        // The sound up to this frame's end.
        while (start + double(buffer) * bufferFrames / sampleRate < at + 1.0 / fps) {
            waitWhile([&] {
                return session->pendingAudioBufferCount() >=
                       RecordingSession::maximumPendingAudioBuffers;
            });
            auto samples = pool->acquire(bufferFrames);
            if (!samples) {
                continue;
            }
            fillTone(samples, buffer * std::int64_t(bufferFrames));
            const auto before = bench::threadAllocations;
            session->append(samples, start + double(buffer) * bufferFrames / sampleRate);
            run.audioAllocations += bench::threadAllocations - before;
            ++buffer;
        }
        waitWhile(
            [&] { return session->pendingFrameCount() >= RecordingSession::maximumPendingFrames; });
        const auto before = bench::threadAllocations;
        session->append(pictures[std::size_t(i % fps)], std::nullopt, at);
        run.frameAllocations += bench::threadAllocations - before;
    }
    run.frames = frames;
    run.buffers = buffer;
    recorder.finish(run);
    return run;
}

void print(const char* name, const Run& run, int seconds, bool withSpeed) {
    std::printf(
        "%-8s %d s of %dx%d at %d fps with 48 kHz stereo: CPU %.1f s, wall %.1f s "
        "(finish included), frames written %lld of %lld, dropped %lld, file %.1f MB%s\n",
        name, seconds, width, height, fps, run.cpu, run.wall, (long long)run.written,
        (long long)run.frames, (long long)run.dropped, double(run.bytes) / 1e6,
        run.finished ? "" : ", NOT FINISHED");
    std::printf(
        "%-8s allocations inside append: %llu for %lld frames, %llu for %lld audio "
        "buffers\n",
        name, (unsigned long long)run.frameAllocations, (long long)run.frames,
        (unsigned long long)run.audioAllocations, (long long)run.buffers);
    if (withSpeed) {
        std::printf("%-8s speed %.2fx real time\n", name, double(seconds) / run.wall);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto requested = bench::secondsArgument(argc, argv, 60);
    if (!requested) {
        return 2;
    }
    const int seconds = *requested;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary ? temporary : "/tmp") + "/lumetra-recording-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto pictures = makePictures();
    std::printf("recording_write_tool: %u hardware threads\n", std::thread::hardware_concurrency());
    const Run realTime = paced(folder, pictures, seconds);
    print("paced", realTime, seconds, false);
    std::fflush(stdout);
    const Run fast = unpaced(folder, pictures, seconds);
    print("unpaced", fast, seconds, true);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return realTime.finished && fast.finished ? 0 : 1;
}
