// The library card on the main thread: building it over the built-in catalogue with the media
// section of 500 files showing, and the refresh after one media toggle (target under 16 ms).
// The pipeline, the stores and the widgets are the real ones, on Qt's offscreen platform and
// the main queue's virtual clock.

#include "BenchHub.h"

#include "Library/MediaStore.h"
#include "Library/TemplateStore.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Library/Qt/MediaLibrarySection.h"
#include "UI/Library/Qt/PipelineLibraryCard.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace lumetra;

QApplication& application() {
    static int argc = 1;
    static char name[] = "library_card_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// 500 files in ten folders; the scan reads names only, so their contents do not matter.
std::filesystem::path mediaFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "library-card-bench-media";
        std::filesystem::remove_all(path);
        for (int i = 0; i < 500; ++i) {
            const auto sub = path / ("set-" + std::to_string(i % 10));
            std::filesystem::create_directories(sub);
            std::ofstream(sub / ("clip-" + std::to_string(i) + ".png")) << "x";
        }
        return path;
    }();
    return folder;
}

struct Rig {
    std::shared_ptr<ManualMainQueue> queue = adopted();
    bench::BenchHub stack{"library-card-bench", queue, queue->clock(), {}};
    TemplateStore templates{stack.defaults, stack.health};
    RecentPipelineTracker recents{stack.defaults};
    PipelineControlActions actions{
        {*stack.pipeline, templates, recents, stack.defaults, stack.hub}};
    MediaStore media{mediaFolder(), {}, MediaStore::Services{queue.get(), nullptr, {}}};

    Rig() {
        stack.pipeline->updateMediaVisualizers(media.items(), media);
        queue->runUntilIdle();
    }
    static std::shared_ptr<ManualMainQueue> adopted() {
        auto queue = std::make_shared<ManualMainQueue>();
        queue->adoptCurrentThread();
        return queue;
    }
    std::unique_ptr<PipelineLibraryCard> card() {
        auto made = std::make_unique<PipelineLibraryCard>(
            PipelineLibraryCard::Objects{actions, &media, {}, std::nullopt}, *queue);
        made->selectSection(PipelineSection::media);
        return made;
    }
};

void BuildCardWithFiveHundredMediaRows(benchmark::State& state) {
    application();
    Rig rig;
    for (auto _ : state) {
        auto card = rig.card();
        benchmark::DoNotOptimize(card->mediaSection()->rows().size());
        state.PauseTiming();
        card.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BuildCardWithFiveHundredMediaRows)->Unit(benchmark::kMillisecond);

void RefreshAfterOneMediaToggle(benchmark::State& state) {
    application();
    Rig rig;
    auto card = rig.card();
    const std::string id = rig.media.items().front().stableID();
    for (auto _ : state) {
        rig.stack.pipeline->setVisualizerEnabled(
            id, !rig.stack.pipeline->enabledVisualizerIDs().contains(id));
        // The card's coalesced refresh, as the main loop runs it.
        rig.queue->runUntilIdle();
    }
    state.counters["listBuilds"] = card->mediaSection()->listBuilds();
}
BENCHMARK(RefreshAfterOneMediaToggle)->Unit(benchmark::kMillisecond);

}  // namespace
