// The program camera's picture at 1920 × 1080 and at the half notch (range 100 or 50, percent)
// on the process device, beside the GPU layer's floor measured in the same run:
//   BareCopyPass: one full-target pass copying an RGBA16F texture;
//   Mix/<cameras>/<percent>/<new>: the equal-weight mix of 2 or 4 cameras;
//   Composition/<percent>/<new>: a four-slot composition (fill, fit, a turned slot at half
//     opacity, a screen-blended slot);
//   ReceiveFrame: one camera's frame taken in, four cameras at 30 frames a second, one of them
//     on program (main-thread CPU time per frame, "cpuUsPerFrame").
// <new> is 1 when every tick brings a new frame of each camera, 0 for a cached tick. A tick asks
// the receiver for the picture and renders it only when it is a new picture, as a display does.
// Counters: "allocsPerTick" (the receiver's allocations on the main thread, the render
// excluded), "passesPerTick" (the renderer's passes) and "newPicturePerTick".

#include "CountingAllocator.h"
#include "GPUBench.h"
#include "Compositions/CameraComposition.h"
#include "Diagnostics/EventLog.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Room/LiveKitReceiver.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace lumetra {
namespace {

using bench::threadCPUSeconds;

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("lumetra-program-camera-bench-" + std::to_string(getpid()));
    std::map<int, std::unique_ptr<Texture>> targets;

    Scene() : NoiseScene(4) {
        std::filesystem::create_directories(folder);
        if (device) {
            targets[100] = Texture::make(bench::width, bench::height, TextureFormat::rgba8);
            targets[50] = Texture::make(bench::width / 2, bench::height / 2, TextureFormat::rgba8);
        }
    }
    ~Scene() { std::filesystem::remove_all(folder); }

    // The camera pictures at the scale.
    std::vector<Image> pictures(std::int64_t percent) const {
        std::vector<Image> made;
        const double scale = double(percent) / 100;
        for (const auto& layer : layers) {
            made.push_back(Image::fromTexture(layer)
                               .transformed(AffineTransform::scale(scale, scale))
                               .cropped({0, 0, bench::width * scale, bench::height * scale}));
        }
        return made;
    }

    // A receiver with four played cameras "cam-1" … "cam-4" holding a frame each.
    std::shared_ptr<LiveKitReceiver> receiver(const std::vector<Image>& pictures) {
        PairedDevicesStore::Configuration configuration;
        configuration.directory = folder / std::to_string(++made);
        configuration.health = PersistenceHealth::create(main);
        configuration.mainQueue = main;
        auto store = PairedDevicesStore::make(configuration);
        auto receiver = LiveKitReceiver::make(store, main, main->clock(), &events);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto identity = "cam-" + std::to_string(i + 1);
            receiver->registerPlaybackIdentity(identity, identity, false);
            receiver->receiveFrame(pictures[i], identity);
        }
        return receiver;
    }

    EventLog events;
    int made = 0;
};

Scene& scene() {
    static Scene s;
    return s;
}

void medianOfFive(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs the ticks: feed (new frames or nothing), then the receiver's picture, rendered when new.
template <typename Picture>
void runTicks(benchmark::State& state, Scene& s, std::int64_t percent, bool newFrames,
              LiveKitReceiver& receiver, const std::vector<Image>& pictures, Picture picture) {
    Texture& target = *s.targets.at(int(percent));
    const Rect bounds{0, 0, double(target.width()), double(target.height())};
    std::shared_ptr<const ImageNode> shown;
    std::uint64_t allocations = 0;
    std::uint64_t fresh = 0;
    const auto passesBefore = s.renderer->statistics().passes;
    // Warm: the first ticks fill the caches and the scratch lists.
    for (int i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < pictures.size(); ++c) {
            receiver.receiveFrame(pictures[c], "cam-" + std::to_string(c + 1));
        }
        (void)picture();
    }
    const std::vector<std::string> names{"cam-1", "cam-2", "cam-3", "cam-4"};
    for (auto _ : state) {
        const auto before = bench::threadAllocations;
        if (newFrames) {
            for (std::size_t c = 0; c < pictures.size(); ++c) {
                receiver.receiveFrame(pictures[c], names[c]);
            }
        }
        const std::optional<Image> image = picture();
        allocations += bench::threadAllocations - before;
        if (image && image->node() != shown) {
            shown = image->node();
            ++fresh;
            CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-program");
            s.renderer->render(*image, target, bounds);
            bench::waitForGPU(*s.device, buffer);
        }
    }
    const double ticks = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["allocsPerTick"] = double(allocations) / ticks;
    state.counters["passesPerTick"] =
        double(s.renderer->statistics().passes - passesBefore) / ticks;
    state.counters["newPicturePerTick"] = double(fresh) / ticks;
}

void BareCopyPass(benchmark::State& state) {
    bench::runBareCopyPass(state, scene());
}

void Mix(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const auto cameras = std::size_t(state.range(0));
    const auto percent = state.range(1);
    auto pictures = s.pictures(percent);
    pictures.resize(cameras);
    auto receiver = s.receiver(pictures);
    std::vector<std::string> program;
    for (std::size_t i = 0; i < cameras; ++i) {
        program.push_back("cam-" + std::to_string(i + 1));
    }
    receiver->setCameraProgram(program, program.front());
    runTicks(state, s, percent, state.range(2) != 0, *receiver, pictures,
             [&] { return receiver->latestImage(); });
}

void Composition(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const auto percent = state.range(0);
    const auto pictures = s.pictures(percent);
    auto receiver = s.receiver(pictures);
    CameraComposition composition;
    composition.id = UUID::random();
    composition.name = "Four";
    const NormalizedRect quarters[] = {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5},
                                       {0.5, 0.5, 0.5, 0.5}};
    for (int i = 0; i < 4; ++i) {
        CompositionSlot slot;
        slot.id = UUID::random();
        slot.name = "Slot " + std::to_string(i + 1);
        slot.frame = quarters[i];
        slot.source = {CompositionSlotSourceKind::camera, "cam-" + std::to_string(i + 1)};
        slot.fit = i == 1 ? CompositionFitMode::fit : CompositionFitMode::fill;
        if (i == 2) {
            slot.rotationDegrees = 12;
            slot.opacity = 0.5;
        }
        if (i == 3) {
            slot.blend = CompositionBlendMode::screen;
        }
        composition.slots.push_back(slot);
    }
    const CameraReceiver::SlotSelections selections;
    runTicks(state, s, percent, state.range(1) != 0, *receiver, pictures, [&] {
        return receiver->renderComposition(composition, selections, nullptr);
    });
}

void ReceiveFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    const auto pictures = s.pictures(100);
    auto receiver = s.receiver(pictures);
    receiver->setCameraProgram({"cam-1"}, "cam-1");
    const std::vector<std::string> names{"cam-1", "cam-2", "cam-3", "cam-4"};
    double cpu = 0;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // One 30 fps period: a frame of each camera.
        for (std::size_t c = 0; c < names.size(); ++c) {
            const auto before = bench::threadAllocations;
            const double start = threadCPUSeconds();
            receiver->receiveFrame(pictures[c], names[c]);
            cpu += threadCPUSeconds() - start;
            allocations += bench::threadAllocations - before;
            ++frames;
        }
        s.main->advance(1.0 / 30);
    }
    state.counters["cpuUsPerFrame"] = cpu * 1e6 / double(std::max<std::uint64_t>(1, frames));
    state.counters["allocsPerFrame"] =
        double(allocations) / double(std::max<std::uint64_t>(1, frames));
}

BENCHMARK(BareCopyPass)->Apply(medianOfFive)->Unit(benchmark::kMillisecond);
BENCHMARK(Mix)
    ->ArgsProduct({{2, 4}, {100, 50}, {1, 0}})
    ->Apply(medianOfFive)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Composition)
    ->ArgsProduct({{100, 50}, {1, 0}})
    ->Apply(medianOfFive)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiveFrame)->Apply(medianOfFive)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumetra
