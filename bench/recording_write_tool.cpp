// Writes 60 s of 1920x1080 at 30 frames a second with 48 kHz stereo program audio through
// RecordingSession, into a fragmented MP4 file of a temporary folder, twice: paced in real
// time (frames from this thread every 1/30 s at their tick's time, sound from an audio thread
// every 1024 frames at its capture time),
// then unpaced (media times of their own, as fast as the write queue takes them; the feeder
// waits instead of letting frames drop). Prints for each run the CPU seconds of the process,
// the wall time with the finish included, the frames written and dropped, and the allocations
// made by the calling threads inside append (the hot paths); for the unpaced run also its
// speed as a multiple of real time.
// Then a session through the recording store and its taps, paced in real time: the output at
// 1920x1080 through the program views' tap and three cameras at 1280x720 through the
// receiver's recording tap (two carrying CPU pixels, one that lives only on the GPU and is read
// back), all at 30 fps, with program audio into the output writer from an audio thread. Prints
// per file the frames written and dropped, the CPU, the main-thread time of the camera and
// output taps (p50 and p99) and the snapshots' GPU time (commit to pixels at the writer).
// Targets on a quiet 8-core machine: 0 dropped, a tap p99 under 1 ms.
// --footprint: that session with the output and one GPU-only camera only, printing the
// process's footprint (RssAnon + RssShmem) before it starts and every 10 s, and its growth from
// minute 1 to the end. Target: at most 150 MB above the idle footprint, no growth.
//
//   recording_write_tool [--seconds N] [--session | --footprint]
//       (60 s by default; --session, --footprint: that run only)

#include "CountingAllocator.h"
#include "ToolArguments.h"

#include "Audio/ProgramAudioBuffer.h"
#include "Diagnostics/EventLog.h"
#include "Media/DemoSource.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Process/ProcessUsage.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Program/ProgramRecordingDriver.h"
#include "Recording/RecordingSession.h"
#include "Recording/RecordingSnapshotter.h"
#include "Recording/RecordingStore.h"
#include "Render/GLRenderContext.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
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

// Program audio from a thread of its own: each buffer of the tone handed over, as the capture
// gives it, once its last sample is due.
template <typename Hand>
std::thread realTimeAudio(ProgramAudioBufferPool& pool, double start, std::int64_t buffers,
                          Hand hand) {
    return std::thread([&pool, start, buffers, hand]() mutable {
        for (std::int64_t i = 0; i < buffers; ++i) {
            const double due = start + double(i + 1) * bufferFrames / sampleRate;
            std::this_thread::sleep_for(std::chrono::duration<double>(due - systemUptime()));
            auto buffer = pool.acquire(bufferFrames);
            if (!buffer) {
                continue;
            }
            fillTone(buffer, i * std::int64_t(bufferFrames));
            hand(buffer, i);
        }
    });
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
    std::uint64_t audioAllocations = 0;
    std::thread audio = realTimeAudio(*pool, start, buffers, [&](auto& buffer, std::int64_t i) {
        const auto before = bench::threadAllocations;
        // A capture time is the buffer's first sample.
        session->append(buffer, start + double(i) * bufferFrames / sampleRate);
        audioAllocations += bench::threadAllocations - before;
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
    run.audioAllocations = audioAllocations;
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

constexpr int cameraWidth = 1280;
constexpr int cameraHeight = 720;

// A second of 1280x720 camera pictures in RGBA, bars sweeping over a gradient.
std::vector<std::shared_ptr<PixelBuffer>> makeCameraPictures() {
    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    for (int index = 0; index < fps; ++index) {
        auto buffer = std::make_shared<PixelBuffer>(
            PixelBuffer::make(cameraWidth, cameraHeight, PixelFormat::rgba).value());
        for (int y = 0; y < cameraHeight; ++y) {
            std::uint8_t* row = buffer->data() + std::ptrdiff_t(y) * buffer->stride();
            for (int x = 0; x < cameraWidth; ++x) {
                const bool bar = ((x + index * 16) / 120) % 2 == 0;
                row[4 * x + 0] = std::uint8_t(bar ? 230 : (x / 6) & 0xFF);
                row[4 * x + 1] = std::uint8_t((y / 3 + index * 3) & 0xFF);
                row[4 * x + 2] = std::uint8_t((x + y + index * 5) / 10 & 0xFF);
                row[4 * x + 3] = 255;
            }
        }
        pictures.push_back(std::move(buffer));
    }
    return pictures;
}

// Milliseconds at the given nearest-rank percentile; 0 for none.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto rank = std::size_t(std::ceil(p / 100 * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct SessionRun {
    struct File {
        std::string label;
        std::int64_t written = 0;
        std::int64_t dropped = 0;
        FrameCounts counts;
    };
    std::vector<File> files;
    std::vector<double> cameraTapMs;
    std::vector<double> outputTapMs;
    std::vector<double> snapshotIssueMs;
    std::vector<double> snapshotGPUMs;
    std::uint64_t snapshotsSkipped = 0;
    std::int64_t rows = 0;
    double cpu = 0;
    double wall = 0;
    bool started = false;
    bool finished = false;
};

// The store records a session of the output and three cameras through its taps, on a main
// queue whose clock follows the real one; GPU completions are polled on it, as in the app.
// cameras: two with CPU pixels and one GPU-only by default; everySecond runs once a second of
// media time with the seconds since the start.
SessionRun session(const std::filesystem::path& folder,
                   const std::vector<std::shared_ptr<const PixelBuffer>>& programPictures,
                   int seconds, std::vector<std::string> cameras = {"cam-1", "cam-2", "cam-gpu"},
                   const std::function<void(int)>& everySecond = {}) {
    SessionRun run;
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    const auto previous = MainQueue::sharedPointer();
    MainQueue::setShared(queue);
    EventLog eventLog;
    RecordingStore::Configuration configuration;
    configuration.recordingsDirectory = folder / "session";
    std::filesystem::create_directories(configuration.recordingsDirectory);
    configuration.health = PersistenceHealth::create(queue);
    configuration.eventLog = &eventLog;
    configuration.mainQueue = queue;
    configuration.now = queue->clock();
    auto store = RecordingStore::make(std::move(configuration));
    store->waitForRecovery();
    store->programAudioFormat = [] { return std::optional(AudioCaptureFormat{2, sampleRate}); };
    std::vector<std::shared_ptr<RecordingSession>> writers;
    store->makeWriter = [&writers](RecordingSession::Configuration configuration) {
        auto writer = RecordingSession::make(std::move(configuration));
        writers.push_back(writer);
        return writer;
    };
    RecordingSnapshotter snapshotter;
    std::deque<std::chrono::steady_clock::time_point> snapshotsInFlight;
    std::uint64_t delivered = 0;
    store->gpuSnapshot = [&](const std::shared_ptr<RecordingSession>& writer, const Image& image,
                             double at) {
        const auto start = std::chrono::steady_clock::now();
        const bool queued = snapshotter.snapshot(writer, image, at);
        if (queued) {
            snapshotsInFlight.push_back(start);
        }
        run.snapshotIssueMs.push_back(millisecondsSince(start));
        return queued;
    };
    // Delivered in order: each one delivered since the last look is the oldest in flight.
    auto noteDeliveries = [&] {
        for (; delivered < snapshotter.snapshotsDelivered() && !snapshotsInFlight.empty();
             ++delivered) {
            run.snapshotGPUMs.push_back(millisecondsSince(snapshotsInFlight.front()));
            snapshotsInFlight.pop_front();
        }
    };
    const auto outputTap =
        ProgramRecordingDriver::recorderTap(store, nullptr, [&queue] { return queue->now(); });
    const auto cameraPictures = makeCameraPictures();
    std::vector<RecordingCameraEntry> entries;
    for (const auto& camera : cameras) {
        entries.push_back({camera, camera == "cam-gpu" ? "Gradient" : camera});
    }
    if (everySecond) {
        everySecond(0);
    }
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    run.started = store->startRecordingSession(entries, true, {}).has_value();
    if (!run.started) {
        std::fprintf(stderr, "session refused: %s\n", store->lastError().value_or("").c_str());
        MainQueue::setShared(previous);
        return run;
    }

    // Program audio through the output writer, as the program-audio consumer hands it over.
    const double start = systemUptime();
    const double mediaStart = queue->now();
    auto pool = ProgramAudioBufferPool::make(80, bufferFrames, 2);
    const std::int64_t buffers =
        std::int64_t(std::ceil(seconds * sampleRate / double(bufferFrames)));
    std::thread audio = realTimeAudio(*pool, start, buffers, [&](auto& buffer, std::int64_t i) {
        if (auto writer = store->activeOutputSessionBox().get()) {
            writer->append(buffer, mediaStart + double(i) * bufferFrames / sampleRate);
        }
    });
    const std::int64_t frames = std::int64_t(seconds) * fps;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double due = start + double(i) / fps;
        std::this_thread::sleep_for(std::chrono::duration<double>(due - systemUptime()));
        // The tick's own time, as the display link gives it: a late wake-up is not a gap.
        queue->advance(std::max(0.0, mediaStart + double(i) / fps - queue->now()));
        noteDeliveries();
        const std::size_t index = std::size_t(i % fps);
        if (everySecond && i > 0 && index == 0) {
            everySecond(int(i / fps));
        }
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            Image image;
            if (cameras[c] != "cam-gpu") {
                const auto& pixels = cameraPictures[(index + 15 * c) % cameraPictures.size()];
                image = Image().withCPUPixels(pixels->pixels(), pixels);
            } else {
                image = DemoSource::frame(double(i) / fps, cameraWidth, cameraHeight);
            }
            const auto tapStart = std::chrono::steady_clock::now();
            store->appendCameraFrame(cameras[c], image);
            run.cameraTapMs.push_back(millisecondsSince(tapStart));
        }
        const auto& program = programPictures[index];
        const ProgramFrame frame{program, i, {0, 0, double(width), double(height)}};
        const auto tapStart = std::chrono::steady_clock::now();
        outputTap(frame);
        run.outputTapMs.push_back(millisecondsSince(tapStart));
    }
    audio.join();
    store->stopAll();
    // The finish runs on each writer's queue; its answer, the index and the report on this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           store->recordings().size() < writers.size()) {
        queue->advance(0.01);
        noteDeliveries();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    store->flushIndexWrites();
    run.cpu = cpuSeconds() - cpuStart;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.rows = std::int64_t(store->recordings().size());
    run.finished = run.rows == std::int64_t(writers.size());
    run.snapshotsSkipped = snapshotter.snapshotsSkipped();
    for (const auto& writer : writers) {
        run.files.push_back({writer->displayLabel(), writer->framesWrittenBox().get(),
                             writer->droppedFrameCount(), writer->frameCounts()});
    }
    if (auto* device = GLRenderContext::device()) {
        device->commandQueue().waitUntilAllCompleted();
    }
    store.reset();
    queue->runUntilIdle();
    MainQueue::setShared(previous);
    return run;
}

void printSession(const SessionRun& run, int seconds) {
    std::printf(
        "session  %d s: output %dx%d and %zu cameras %dx%d (one GPU-only) at %d fps with "
        "48 kHz stereo, through the store's taps: CPU %.1f s, wall %.1f s (finish included; "
        "longer than the media when the ticks ran late), %lld rows indexed%s\n",
        seconds, width, height, run.files.empty() ? std::size_t(0) : run.files.size() - 1,
        cameraWidth, cameraHeight, fps, run.cpu, run.wall, (long long)run.rows,
        run.finished ? "" : ", NOT FINISHED");
    for (const auto& file : run.files) {
        const auto& c = file.counts;
        std::printf(
            "session  file %-10s frames offered %lld, written %lld, repeated %lld, dropped %lld "
            "(above rate %lld, snapshot busy %lld, writer behind %lld, not written %lld)\n",
            file.label.c_str(), (long long)c.offered, (long long)file.written,
            (long long)c.repeated, (long long)file.dropped, (long long)c.aboveRate,
            (long long)c.snapshotBusy, (long long)c.writerBehind, (long long)c.notWritten);
    }
    std::printf("session  camera tap main-thread ms: p50 %.3f, p99 %.3f (%zu calls)\n",
                percentile(run.cameraTapMs, 50), percentile(run.cameraTapMs, 99),
                run.cameraTapMs.size());
    std::printf("session  output tap main-thread ms: p50 %.3f, p99 %.3f (%zu calls)\n",
                percentile(run.outputTapMs, 50), percentile(run.outputTapMs, 99),
                run.outputTapMs.size());
    std::printf(
        "session  snapshots: issue on the main thread p50 %.3f ms, p99 %.3f ms; GPU time "
        "(commit to pixels at the writer) p50 %.1f ms, p99 %.1f ms; %zu delivered, %llu "
        "skipped\n",
        percentile(run.snapshotIssueMs, 50), percentile(run.snapshotIssueMs, 99),
        percentile(run.snapshotGPUMs, 50), percentile(run.snapshotGPUMs, 99),
        run.snapshotGPUMs.size(), (unsigned long long)run.snapshotsSkipped);
}

}  // namespace

int main(int argc, char** argv) {
    // Pages as the app keeps them.
    ProcessUsage::keepOrdinaryPages();
    // --session runs the session alone, --footprint its output and GPU-only camera alone.
    std::vector<char*> rest{argv[0]};
    bool sessionOnly = false;
    bool footprintOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--session") {
            sessionOnly = true;
        } else if (std::string(argv[i]) == "--footprint") {
            footprintOnly = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const auto requested = bench::secondsArgument(int(rest.size()), rest.data(), 60);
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
    bool finished = true;
    if (footprintOnly) {
        if (!GLRenderContext::device()) {
            std::printf("footprint no GPU device: not run\n");
            return 1;
        }
        const auto megabytes = [] { return double(ProcessUsage::memoryFootprintBytes()) / 1e6; };
        double idle = 0;
        double atMinute = 0;
        double peak = 0;
        double last = 0;
        const SessionRun run = session(folder, pictures, seconds, {"cam-gpu"}, [&](int second) {
            const double now = megabytes();
            peak = std::max(peak, now);
            last = now;
            if (second == 0) {
                idle = now;
            }
            if (second == 60) {
                atMinute = now;
            }
            if (second % 10 == 0) {
                std::printf("footprint t %4d s: %.1f MB (%+.1f MB over idle)\n", second, now,
                            now - idle);
                std::fflush(stdout);
            }
        });
        std::printf(
            "footprint output %dx%d and a GPU-only camera %dx%d for %d s: idle %.1f MB, "
            "peak %.1f MB (%+.1f over idle)",
            width, height, cameraWidth, cameraHeight, seconds, idle, peak, peak - idle);
        if (seconds > 60) {
            std::printf(", minute 1 to the last sample %+.1f MB", last - atMinute);
        }
        std::printf("\n");
        printSession(run, seconds);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return run.started && run.finished ? 0 : 1;
    }
    if (!sessionOnly) {
        const Run realTime = paced(folder, pictures, seconds);
        print("paced", realTime, seconds, false);
        std::fflush(stdout);
        const Run fast = unpaced(folder, pictures, seconds);
        print("unpaced", fast, seconds, true);
        std::fflush(stdout);
        finished = realTime.finished && fast.finished;
    }
    if (!GLRenderContext::device()) {
        std::printf("session  no GPU device: not run\n");
    } else {
        const SessionRun run = session(folder, pictures, seconds);
        printSession(run, seconds);
        finished = finished && run.started && run.finished;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return finished ? 0 : 1;
}
