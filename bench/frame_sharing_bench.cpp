// Frame sharing at 1920 x 1080: the main thread's share of one published frame (the hand-off
// to the server) and the loop thread's copy into a BGRx buffer.
#include "Output/PipeWireFrameSharing.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace lumetra {
namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// Builds one opaque-to-the-benchmark frame that covers the full extent; the pixels are shared as
// const, so copies of the frame refer to the same buffer.
ProgramFrame programFrame() {
    auto buffer = PixelBuffer::make(width, height, PixelFormat::rgba);
    // Fills by stride rather than by width, so any padding at the row ends is written as well.
    std::fill(buffer->data(), buffer->data() + std::size_t(buffer->stride()) * height, 0x7f);
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(*buffer));
    frame.extent = {0, 0, width, height};
    return frame;
}

// A linked consumer that takes each frame at once, as the loop thread does after its copy.
struct TakingServer final : FrameSharingServer {
    bool hasClients() override { return true; }
    // Lowers the in-flight counter that travels with the frame, so each frame counts as finished
    // as soon as it is handed over.
    void publish(PipeWireVideoSource::Frame frame) override { frame.inFlight->fetch_sub(1); }
    void stop() override {}
};

void BM_MainThreadPerPublishedFrame(benchmark::State& state) {
    // A folder of its own under the temporary directory keeps the benchmark's settings apart from
    // the user's.
    const auto folder = std::filesystem::temp_directory_path() / "lumetra-frame-sharing-bench";
    UserDefaults defaults(folder / "defaults.json");
    ManualMainQueue queue;
    queue.adoptCurrentThread();
    PipeWireFrameSharing syphon(
        defaults, "Lumetra Program", queue.clock(),
        [](const std::string&, PipeWireFrameSharing::PixelSize, std::function<void()>) {
            // The factory supplies the stub in place of a real server, so no PipeWire connection
            // takes part in the timing.
            return std::make_unique<TakingServer>();
        },
        queue, [](PipeWireFrameSharing::PixelSize) { return std::vector<std::uint8_t>(); });
    syphon.setEnabled(true);
    const ProgramFrame frame = programFrame();
    std::int64_t tick = 0;
    for (auto _ : state) {
        // The tick rises before each call, so the first feed has tick 1 and no two feeds share
        // one.
        syphon.feed(++tick, frame);
    }
    // Disables sharing first, then clears the key and flushes, and deletes the folder last, once
    // the settings have been written.
    syphon.setEnabled(false);
    defaults.remove(PipeWireFrameSharing::enabledKey);
    defaults.flush();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MainThreadPerPublishedFrame);

void BM_LoopThreadCopy(benchmark::State& state) {
    const ProgramFrame frame = programFrame();
    std::vector<std::uint8_t> bgrx(std::size_t(width) * height * 4);
    // Holds a bare pointer into the pixels, so the frame above must stay alive throughout the
    // loop.
    PipeWireVideoSource::Frame f{width, height, frame.pixels->data(), frame.pixels->stride(),
                                 width, height};
    for (auto _ : state) {
        // The destination rows are tightly packed at 7680 bytes, while the source is read by its
        // own stride.
        PipeWireVideoSource::fill(f, bgrx.data(), width * 4);
        benchmark::DoNotOptimize(bgrx.data());
    }
}
BENCHMARK(BM_LoopThreadCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra
