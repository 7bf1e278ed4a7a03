// The pipeline controls on the main thread: one slider movement through the control hub to the
// look (target under 50 µs), the styles bar's refresh after a pipeline change with ten pills
// (under 2 ms) and opening the effects browser over the whole catalogue (under 30 ms). The
// pipeline, the hub, the template store and the widgets are the real ones, over the built-in
// catalogue, on Qt's offscreen platform and the main queue's virtual clock.

#include "BenchHub.h"

#include "Library/TemplateStore.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "UI/Controls/ConfiguredLook.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Controls/Qt/PipelineBrowsers.h"
#include "UI/Controls/Qt/StylesBar.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineCategoryClassifier.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace lumetra;

QApplication& application() {
    static int argc = 1;
    static char name[] = "pipeline_controls_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Rig {
    std::shared_ptr<ManualMainQueue> queue = adopted();
    bench::BenchHub stack{"pipeline-controls-bench", queue, queue->clock(), {}};
    TemplateStore templates{stack.defaults, stack.health};
    RecentPipelineTracker recents{stack.defaults};
    PipelineControlActions actions{
        {*stack.pipeline, templates, recents, stack.defaults, stack.hub}};

    static std::shared_ptr<ManualMainQueue> adopted() {
        auto queue = std::make_shared<ManualMainQueue>();
        queue->adoptCurrentThread();
        return queue;
    }
    // The first visible look of the list with a visible parameter, and that parameter's id.
    template <typename Looks>
    static std::pair<std::shared_ptr<Tunable>, std::string> tunable(const Looks& looks) {
        for (const auto& look : looks) {
            for (const auto& parameter : look->parameters()) {
                if (parameter.isVisibleInLibrary && look->id() != StylePipeline::passthroughID) {
                    return {look, parameter.id};
                }
            }
        }
        return {};
    }
};

void SliderMovementThroughTheHub(benchmark::State& state) {
    Rig rig;
    auto [look, parameter] = Rig::tunable(rig.stack.pipeline->styles());
    rig.stack.pipeline->selectStyle(look->id());
    double value = 0;
    for (auto _ : state) {
        value = value > 0.9 ? 0.1 : value + 0.001;
        rig.actions.setParameter(*look, parameter, value);
        // The broadcast window and the posted change notice, as the main loop would run them.
        state.PauseTiming();
        rig.queue->advance(0.002);
        state.ResumeTiming();
    }
}
BENCHMARK(SliderMovementThroughTheHub)->Unit(benchmark::kMicrosecond);

void BarRefreshWithTenPills(benchmark::State& state) {
    application();
    Rig rig;
    StylePipeline& pipeline = *rig.stack.pipeline;
    StylePipeline::IDSet styles;
    StylePipeline::IDSet effects;
    StylePipeline::IDSet visualizers;
    auto fill = [](const auto& looks, StylePipeline::IDSet& into, std::size_t count) {
        for (const auto& look : looks) {
            if (into.size() < count && look->isVisibleInLibrary() &&
                look->id() != StylePipeline::passthroughID) {
                into.emplace(look->id());
            }
        }
    };
    fill(pipeline.styles(), styles, 4);
    fill(pipeline.effects(), effects, 3);
    fill(pipeline.visualizers(), visualizers, 3);
    pipeline.replaceLiveStack(styles, effects, visualizers);
    StylesBar bar(rig.actions, *rig.queue);
    bar.resize(1200, 170);
    bar.show();
    const std::string toggled = *visualizers.begin();
    bool on = true;
    for (auto _ : state) {
        state.PauseTiming();
        on = !on;
        pipeline.setVisualizerEnabled(toggled, on);
        state.ResumeTiming();
        bar.refresh();
    }
}
BENCHMARK(BarRefreshWithTenPills)->Unit(benchmark::kMicrosecond);

void OpenEffectsBrowser(benchmark::State& state) {
    application();
    Rig rig;
    StylePipeline& pipeline = *rig.stack.pipeline;
    QWidget host;
    ConfiguredLook configured;
    TunablePopover popover(configured, rig.actions, &host);
    for (auto _ : state) {
        TunableTreeBrowser::Inputs inputs;
        inputs.title = "Effects";
        inputs.searchPlaceholder = "Search effects";
        inputs.accent = Theme::brandBlue;
        inputs.groups = [&pipeline] {
            return PipelineCategoryClassifier::visualizerGroups(pipeline);
        };
        inputs.activeIDs = [&pipeline] {
            return std::set<std::string, std::less<>>(pipeline.enabledVisualizerIDs().begin(),
                                                      pipeline.enabledVisualizerIDs().end());
        };
        inputs.onSelect = [](const std::shared_ptr<Tunable>&, Qt::KeyboardModifiers) {};
        TunableTreeBrowser browser(std::move(inputs), popover);
        browser.adjustSize();
        benchmark::DoNotOptimize(browser.width());
        state.PauseTiming();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(OpenEffectsBrowser)->Unit(benchmark::kMillisecond);

}  // namespace
