// The preview top bar's layout pass: every item of the bar with ten operator chips, planned and
// placed at a bar width where some must drop and the camera chip is squeezed (target: under
// 20 µs a pass).

#include "UI/Preview/PreviewTopBarItems.h"
#include "UI/Preview/PreviewTopBarLayoutPlan.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace lumetra {
namespace {

// Fills a snapshot, has PreviewTopBarItems::items turn it into the bar's items, and gives each a
// fixed width in place of a measured one, so the pass needs no widgets.
std::vector<TopBarItemSizing> busyBar() {
    PreviewTopBarItems::Snapshot snapshot;
    snapshot.recordingShown = true;
    snapshot.serverShown = true;
    snapshot.persistenceShown = true;
    for (const auto kind : ShowStateChip::allKinds) {
        snapshot.showStates.push_back(ShowStateChip::make(kind));
    }
    snapshot.output = OutputPresence::Chip{OutputPresence::Chip::Kind::parked, "PARKED",
                                           ShowStateChip::Tone::warn, ""};
    snapshot.copied = true;
    snapshot.testPattern = true;
    snapshot.syphonEnabled = true;
    snapshot.streamShown = true;
    snapshot.cameraName = "Stage left phone";
    for (int i = 0; i < 10; ++i) {
        OperatorStatusChip chip;
        chip.kind = OperatorStatusChip::Kind::cameraLeft;
        chip.label = "CAM " + std::to_string(i) + " LEFT";
        // Priorities run from 40 down to 31, so no two operator chips tie with each other.
        chip.priority = 40 - i;
        chip.key = "phone-" + std::to_string(i);
        snapshot.operatorChips.push_back(chip);
    }
    std::vector<TopBarItemSizing> sizings;
    for (const auto& item : PreviewTopBarItems::items(snapshot)) {
        const double ideal = item.kind == PreviewTopBarItems::Kind::camera ? 200 : 84;
        // An item without shrinksTo gets equal bounds and so keeps its width: an offer of 50 to an
        // 84 wide chip still returns 84. A shrinksTo above the ideal would break std::clamp's
        // precondition.
        const double narrowest = item.shrinksTo.value_or(ideal);
        // The closure outlives this loop pass, so it captures both widths by value.
        sizings.push_back({item.priority, item.leading, item.shrinksTo,
                           [ideal, narrowest](std::optional<double> offer) {
                               return offer ? std::clamp(*offer, narrowest, ideal) : ideal;
                           }});
    }
    return sizings;
}

void BM_TopBarPlanAndPlace(benchmark::State& state) {
    // Built once outside the loop, so the timing covers only plan, fittedWidth and place.
    const auto items = busyBar();
    for (auto _ : state) {
        const auto plan = PreviewTopBarLayoutPlan::plan(900, items, PreviewTopBarItems::spacing);
        const double width =
            PreviewTopBarLayoutPlan::fittedWidth(900, plan, PreviewTopBarItems::spacing);
        // Centres the fitted row: a width of 860 would start at 20.
        auto placed = PreviewTopBarLayoutPlan::place((900 - width) / 2, width, plan, items,
                                                     PreviewTopBarItems::spacing);
        benchmark::DoNotOptimize(placed);
    }
    // Counts the items given to the planner, including those it drops.
    state.counters["items"] = double(items.size());
}
BENCHMARK(BM_TopBarPlanAndPlace);

}  // namespace
}  // namespace lumetra
