// The program camera's picture at 1920 × 1080 and at the half notch (range 100 or 50, percent)
// on the process device, beside the GPU layer's floor measured in the same run:
//   BareCopyPass: one full-target pass copying an RGBA16F texture;
//   Mix/<cameras>/<percent>/<new>: the equal-weight mix of 2 or 4 cameras;
//   Composition/<percent>/<new>: a four-slot composition (fill; fit, filled by a tag; a turned
//     slot at half opacity; a screen-blended person-mask slot, its segmenter a brightness
//     threshold, so that the figure is the composition's and not the model's);
//   Dissolve/<percent>/<new>: a tick while a dissolve between two cameras runs (its 1/60 s
//     ticker included; a new dissolve starts when one ends);
//   ReceiveFrame: one camera's frame taken in, four cameras at 30 frames a second, one of them
//     on program (main-thread CPU time per frame, "cpuUsPerFrame").
// <new> is 1 when every tick brings a new frame of each camera, 0 for a cached tick. A tick asks
// the receiver for the picture and renders it only when it is a new picture, as a display does.
// Counters: "allocsPerTick" (the receiver's allocations on the main thread, the render
// excluded), "passesPerTick" (the renderer's passes) and "newPicturePerTick".
// After the table the program prints the targets with each figure against its own.
//
// Short run (a look that everything works): --short. The full run, for the figures, on a quiet
// machine: no arguments (each case at least 1 s, median of five).

#include "Compositions/CameraComposition.h"
#include "CountingAllocator.h"
#include "Diagnostics/EventLog.h"
#include "Effects/SilhouetteEffect.h"
#include "GPUBench.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"

#include "../tests/TestSupport/ThresholdSegmenter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using bench::threadCPUSeconds;

struct Scene : bench::NoiseScene {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("lumetra-program-camera-bench-" + std::to_string(getpid()));
    std::map<int, std::unique_ptr<Texture>> targets;

    Scene() : NoiseScene(4) {
        // The mask effects post their work to the process's main queue.
        MainQueue::setShared(main);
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
    std::shared_ptr<RoomReceiver> receiver(const std::vector<Image>& pictures) {
        PairedDevicesStore::Configuration configuration;
        configuration.directory = folder / std::to_string(++made);
        configuration.health = PersistenceHealth::create(main);
        configuration.mainQueue = main;
        auto store = PairedDevicesStore::make(configuration);
        auto receiver = RoomReceiver::make(store, main, main->clock(), &events);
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

bool shortRun = false;

bool hasDevice(benchmark::State& state, const Scene& s) {
    if (!s.device) {
        state.SkipWithError("no GPU device");
    }
    return s.device != nullptr;
}

void medianOfFive(benchmark::internal::Benchmark* b) {
    if (shortRun) {
        b->UseRealTime()->MinTime(0.05);
        return;
    }
    b->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs the ticks: feed (new frames or nothing), then the receiver's picture, rendered when new.
// afterTick runs at the end of each tick, timed and with its allocations counted.
template <typename Picture, typename AfterTick = void (*)()>
void runTicks(
    benchmark::State& state, Scene& s, std::int64_t percent, bool newFrames, RoomReceiver& receiver,
    const std::vector<Image>& pictures, Picture picture, AfterTick afterTick = [] {}) {
    Texture& target = *s.targets.at(int(percent));
    const Rect bounds{0, 0, double(target.width()), double(target.height())};
    std::shared_ptr<const ImageNode> shown;
    std::uint64_t allocations = 0;
    std::uint64_t fresh = 0;
    // Warm: the first ticks fill the caches and the scratch lists; the last picture is shown.
    for (int i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < pictures.size(); ++c) {
            receiver.receiveFrame(pictures[c], "cam-" + std::to_string(c + 1));
        }
        if (const auto image = picture()) {
            shown = image->node();
            CommandBuffer& buffer = s.device->commandQueue().makeCommandBuffer("bench-program");
            s.renderer->render(*image, target, bounds);
            bench::waitForGPU(*s.device, buffer);
        }
        afterTick();
    }
    const auto passesBefore = s.renderer->statistics().passes;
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
        const auto beforeAfter = bench::threadAllocations;
        afterTick();
        allocations += bench::threadAllocations - beforeAfter;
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
    if (!hasDevice(state, s)) {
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
    if (!hasDevice(state, s)) {
        return;
    }
    const auto percent = state.range(0);
    const bool newFrames = state.range(1) != 0;
    const auto pictures = s.pictures(percent);
    auto receiver = s.receiver(pictures);
    receiver->compositor().maskSegmenter = std::make_shared<testing::ThresholdSegmenter>();
    auto& store = *receiver->pairedDevices();
    store.registerCamera("cam-2", CameraSourceKind::wifi, std::nullopt, std::nullopt);
    store.updateMetadata("cam-2", "Two", {"Stage"});
    CameraComposition composition;
    composition.id = UUID::random();
    composition.name = "Four";
    const NormalizedRect quarters[] = {
        {0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}};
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
        if (i == 1) {
            slot.source = {CompositionSlotSourceKind::tag, "stage"};
        }
        if (i == 3) {
            slot.blend = CompositionBlendMode::screen;
            slot.mode = CompositionSlotMode::personMask;
        }
        composition.slots.push_back(slot);
    }
    const CameraReceiver::SlotSelections selections;
    const auto render = [&] {
        return receiver->renderComposition(composition, selections, nullptr);
    };
    // The person-mask slot draws once its camera's first mask is ready.
    SilhouetteEffect& mask = receiver->compositionMaskEffect("cam-4");
    for (int i = 0; i < 100 && !mask.cachedMask(); ++i) {
        receiver->receiveFrame(pictures[3], "cam-4");
        (void)render();
        s.device->finish();
        s.main->advance(1.0 / 30);
        mask.waitForVisionQueue();
        s.main->runUntilIdle();
    }
    if (!mask.cachedMask()) {
        state.SkipWithError("the person mask never came");
        return;
    }
    (void)render();
    if (receiver->compositionProgramIdentities().size() != 4) {
        state.SkipWithError("not every slot is filled");
        return;
    }
    // With new frames the clock moves on a frame's time each tick, so that masks are made at the
    // camera's rate and post-processed on the main queue, as in a show.
    runTicks(state, s, percent, newFrames, *receiver, pictures, render, [&] {
        if (newFrames) {
            s.main->advance(1.0 / 30);
        }
    });
    mask.waitForVisionQueue();
    s.main->runUntilIdle();
}

void Dissolve(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
        return;
    }
    const auto percent = state.range(0);
    auto pictures = s.pictures(percent);
    pictures.resize(2);
    auto receiver = s.receiver(pictures);
    receiver->setCameraProgram({"cam-1"}, "cam-1");
    bool toSecond = true;
    // Each tick is one step of the ticker; a new dissolve starts as soon as one ends.
    const auto step = [&] {
        if (!receiver->transitionTickerRunning()) {
            const std::string next = toSecond ? "cam-2" : "cam-1";
            toSecond = !toSecond;
            receiver->setCameraProgram({next}, next, CameraTransition::dissolve);
        }
        s.main->advance(RoomReceiver::transitionTickInterval);
    };
    step();
    runTicks(
        state, s, percent, state.range(1) != 0, *receiver, pictures,
        [&] { return receiver->latestImage(); }, step);
}

void ReceiveFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!hasDevice(state, s)) {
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

// Registered from main, once the short run's flag is read.
void registerBenchmarks() {
    benchmark::RegisterBenchmark("BareCopyPass", BareCopyPass)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Mix", Mix)
        ->ArgsProduct({{2, 4}, {100, 50}, {1, 0}})
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMillisecond);
    for (const auto& [name, run] :
         {std::pair{"Composition", &Composition}, std::pair{"Dissolve", &Dissolve}}) {
        benchmark::RegisterBenchmark(name, run)
            ->ArgsProduct({{100, 50}, {1, 0}})
            ->Apply(medianOfFive)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ReceiveFrame", ReceiveFrame)
        ->Apply(medianOfFive)
        ->Unit(benchmark::kMicrosecond);
}

// Keeps each case's time per tick and counters (the median where there are repetitions) while
// the console reporter prints the table.
class TargetReporter final : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double milliseconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            Figure figure;
            figure.milliseconds = run.GetAdjustedRealTime() /
                                  (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            for (const auto& [name, counter] : run.counters) {
                figure.counters[name] = counter.value;
            }
            figures[run.run_name.str()] = figure;
        }
    }
};

void printTargets(const TargetReporter& reporter) {
    const auto find = [&](const std::string& name) -> const TargetReporter::Figure* {
        for (const auto& [key, figure] : reporter.figures) {
            if (key.rfind(name, 0) == 0) {
                return &figure;
            }
        }
        return nullptr;
    };
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::cout << "\nTargets (read them from the full run on a quiet machine):\n";
    const auto* bare = find("BareCopyPass/");
    for (const char* scale : {"100", "50"}) {
        const std::string percent = scale;
        for (const auto& name : {"Mix/4/" + percent, "Composition/" + percent}) {
            const auto* cached = find(name + "/0/");
            if (cached) {
                const double passes = cached->counters.at("passesPerTick");
                const double allocations = cached->counters.at("allocsPerTick");
                std::cout << "  cached tick, " << name << ": " << passes << " passes, "
                          << allocations << " allocations (target 0 and 0): "
                          << verdict(passes == 0 && allocations == 0) << "\n";
            }
            const auto* fresh = find(name + "/1/");
            if (fresh && bare && bare->milliseconds > 0) {
                const double ratio = fresh->milliseconds / bare->milliseconds;
                std::cout << "  new frames, " << name << ": " << fresh->milliseconds
                          << " ms a tick, " << ratio << " x the bare pass (" << bare->milliseconds
                          << " ms; target at most 2): " << verdict(ratio <= 2) << "\n";
            }
        }
        if (const auto* dissolve = find("Dissolve/" + percent + "/1/"); dissolve && bare) {
            std::cout << "  dissolve tick, " << percent << " %: " << dissolve->milliseconds
                      << " ms, " << dissolve->milliseconds / bare->milliseconds
                      << " x the bare pass (no target)\n";
        }
    }
    if (const auto* receive = find("ReceiveFrame")) {
        const double cpu = receive->counters.at("cpuUsPerFrame");
        std::cout << "  receiveFrame: " << cpu << " us of main-thread CPU a frame, "
                  << receive->counters.at("allocsPerFrame")
                  << " allocations (target under 20 us): " << verdict(cpu < 20) << "\n";
    }
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            lumetra::shortRun = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    lumetra::registerBenchmarks();
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    lumetra::TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    lumetra::printTargets(reporter);
    benchmark::Shutdown();
    return 0;
}
