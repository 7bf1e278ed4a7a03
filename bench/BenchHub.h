/*
 * Wires a ControlHub to a StylePipeline inside one object, so that a benchmark supplies only a
 * name, a queue, a clock and the visualizers it wants in the catalogue. The constructor works from
 * the bottom up: it fills the catalogue, hands the pipeline pointers to the members beside it,
 * then makes persistence and the hub over those same members. The object can be neither copied nor
 * moved, so the addresses handed out stay valid for its lifetime. The destructor lets go of the
 * hub before it removes the defaults file.
 */
#pragma once

// A control hub over the real StylePipeline of a catalogue, for the control benchmarks: real
// registry, broadcaster and ramps, its last known good state saved on a worker thread into a
// defaults file of its own (removed at the end), no templates and no cameras.

#include "ControlBenchDoubles.h"

#include "Audio/ClockBus.h"
#include "Control/ControlHub.h"
#include "Control/TaskPersistenceScheduler.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "LiveStack/StylePipeline.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "Render/FrameClock.h"
#include "Styles/TriggerBus.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace lumetra::bench {

struct BenchHub {
    // Must stay declared before defaults, which is constructed from it. The process id keeps
    // parallel runs apart; two hubs alive in one process need different names, or they share a
    // file.
    std::filesystem::path defaultsFile;
    UserDefaults defaults;
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<PersistenceHealth> health;
    TriggerBus triggers;
    ClockBus tempoClock;
    LookCatalogue catalogue;
    std::unique_ptr<StylePipeline> pipeline;
    NoTemplates templates;
    NoCameras receiver;
    std::shared_ptr<ControlHub> hub;

    // The built-in catalogue with the extra visualizers; time is clock's (seconds).
    BenchHub(const std::string& name, std::shared_ptr<MainQueue> mainQueue, MonotonicClock clock,
             const std::vector<std::shared_ptr<BenchVisualizer>>& visualizers)
        : defaultsFile(std::filesystem::temp_directory_path() /
                       ("lumetra-" + name + "-" + std::to_string(::getpid()) + ".json")),
          defaults(defaultsFile),
          queue(std::move(mainQueue)),
          health(PersistenceHealth::create(queue)),
          catalogue(builtInCatalogue()) {
        // Each factory captures the shared pointer and returns that same instance on every call,
        // so its caller gets the very visualizer the benchmark holds, observer included.
        for (const auto& look : visualizers) {
            catalogue.visualizers.push_back({VisualizerGroup::lastSingles, look->id(),
                                             "BenchVisualizer", [look] { return look; }});
        }
        StylePipelineServices services{.catalogue = &catalogue,
                                       .defaults = &defaults,
                                       .health = health.get(),
                                       .mainQueue = queue.get(),
                                       .triggers = &triggers,
                                       .tempoClock = &tempoClock,
                                       .prewarm = [](auto) {}};
        pipeline = std::make_unique<StylePipeline>(HardwareProfile::Tier::standard,
                                                   std::make_shared<MonotonicFrameClock>(),
                                                   systemWallClock(), false, services);
        auto persistence =
            ControlPersistence::make({.defaults = &defaults,
                                      .scheduler = std::make_shared<TaskPersistenceScheduler>(),
                                      .health = health,
                                      .now = clock});
        hub = ControlHub::make({.pipeline = *pipeline,
                                .templates = templates,
                                .receiver = receiver,
                                .tempoClock = tempoClock,
                                .triggers = triggers,
                                .persistence = persistence,
                                .mainQueue = queue,
                                .clock = clock});
    }
    ~BenchHub() {
        // Persistence is reached through the hub, so it is flushed while the hub is still held.
        // The file goes last, since a write after its removal could leave it behind.
        hub->persistence().flush();
        hub.reset();
        defaults.flush();
        std::filesystem::remove(defaultsFile);
    }
};

}  // namespace lumetra::bench
