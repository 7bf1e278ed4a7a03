#pragma once

// The preview's top bar over the widget tests' live stack and doubles, for its tests, the redraw
// benchmark and the screenshots: a style pipeline with the flash guard, a show receiver, the preview
// receiver double, the output's settings and presence, and recordings, failures, low disk,
// frame sharing and operator facts that the caller sets before making the bar.

#include "Render/FlashGuardController.h"
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Output/OutputConfig.h"
#include "UI/Output/OutputPresence.h"
#include "UI/Preview/Qt/PreviewReceiverDouble.h"
#include "UI/Preview/Qt/PreviewTopBar.h"
#include "UI/Preview/Qt/PreviewTopBarLayout.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

struct PreviewTopBarRig : LiveStack {
    FakeShowReceiver show;
    PreviewReceiverDouble receiver;
    OutputConfig output{defaults};
    OutputPresence presence;
    std::vector<RecordingStatusChip::Model::Status> statuses;
    std::map<RecordingTarget, std::string> failures;
    std::optional<std::string> lowDisk;
    std::optional<PreviewTopBar::SharingState> sharing;
    std::optional<SystemHealthAdvisory::Chip> healthChip;
    LocalNetworkState localNetwork = LocalNetworkState::unknown;
    WallClockTime now = std::chrono::system_clock::from_time_t(1'800'000'000);
    int detached = 0;
    int settingsOpened = 0;

    PreviewTopBarRig() {
        queue->adoptCurrentThread();
        buildPipeline(true);
    }

    // The flash guard held the output a moment ago.
    void limitFlashes() {
        auto& guard = pipeline->flashGuard();
        guard.gate.lastHoldAt = guard.now();
        guard.refreshMode(guard.now());
    }

    // A recording of the output (and of cameras), started `seconds` before now.
    void record(RecordingTarget target, std::string label, double seconds, std::int64_t bytes) {
        RecordingStatusChip::Model::Status status;
        status.target = std::move(target);
        status.displayLabel = std::move(label);
        status.startedAt = now - std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        status.sizeBytes = bytes;
        status.fileURL = "/home/vj/Movies/Lumetra/Friday set/" + status.displayLabel + ".mp4";
        statuses.push_back(std::move(status));
    }

    std::unique_ptr<PreviewTopBar> makeBar(int width, QWidget* parent = nullptr) {
        PreviewTopBar::Inputs inputs;
        inputs.styles = pipeline.get();
        inputs.showReceiver = &show;
        inputs.receiver = std::shared_ptr<PreviewReceiver>(std::shared_ptr<void>(), &receiver);
        inputs.output = &output;
        inputs.presence = &presence;
        inputs.health = health.get();
        RecordingStatusChip::Source source;
        source.statuses = [this] { return statuses; };
        source.failures = [this] { return failures; };
        source.lowDiskWarning = [this] { return lowDisk; };
        source.dismissFailures = [this] { failures.clear(); };
        source.now = [this] { return now; };
        source.home = "/home/vj";
        inputs.recordings = source;
        inputs.sharing = [this] { return sharing; };
        inputs.healthChip = [this] { return healthChip; };
        inputs.localNetwork = [this] { return localNetwork; };
        inputs.onDetach = [this] { ++detached; };
        inputs.onSettings = [this] { ++settingsOpened; };
        inputs.observed = {pipeline.get(), &pipeline->flashGuard(), &output, &presence};
        auto bar = std::make_unique<PreviewTopBar>(std::move(inputs), *queue, parent);
        bar->resize(width, bar->sizeHint().height());
        settle(*bar);
        return bar;
    }

    // Runs what is due and lays the bar out at its width.
    void settle(PreviewTopBar& bar) {
        queue->runUntilIdle();
        bar.refresh();
        bar.barLayout().setGeometry(QRect(0, 0, bar.width(), bar.height()));
    }
};

}  // namespace lumetra::testing
