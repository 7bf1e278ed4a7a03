#pragma once

// The preview's top bar over the widget tests' live stack and doubles, for its tests, the redraw
// benchmark and the screenshots: a style pipeline with the flash guard, a show receiver, the preview
// receiver double, the output's settings and presence, and recordings, failures, low disk,
// frame sharing and operator facts that the caller sets before making the bar.

#include "Persistence/PersistenceHealth.h"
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

    // A busy show: the output and a camera recording beside a failed camera recording, a state
    // file that could not be written, FROZEN and PAUSED, the output parked, frame sharing
    // received, the camera on air, a web guest to rescan and two cameras that left.
    void busyShow() {
        record(RecordingTarget::output(), "Output", 754, 612LL << 20);
        record(RecordingTarget::camera("phone-a"), "Stage left", 700, 210LL << 20);
        failures = {{RecordingTarget::camera("phone-b"), "no frames for 10 s"}};
        health->record({"compositions", PersistenceHealth::Issue::Kind::writeFailed, "disk full",
                        std::nullopt, {}});
        pipeline->setFrozen(true);
        show.currentMode = ShowReceiver::Mode::paused;
        presence.update(OutputPresence::State::parked());
        sharing = PreviewTopBar::SharingState{true, true};
        receiver.connected = {"phone-a", "phone-b"};
        receiver.camera = "Stage left phone";
        receiver.guests = 1;
        for (int i = 0; i < 2; ++i) {
            receiver.departures.push_back(
                {"cam" + std::to_string(i), std::to_string(i), "Cam " + std::to_string(i), i});
        }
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

    // The recording chip's source over the rig's statuses, failures and low disk warning.
    RecordingStatusChip::Source recordingSource() {
        RecordingStatusChip::Source source;
        source.statuses = [this] { return statuses; };
        source.failures = [this] { return failures; };
        source.lowDiskWarning = [this] { return lowDisk; };
        source.dismissFailures = [this] { failures.clear(); };
        source.now = [this] { return now; };
        source.home = "/home/vj";
        return source;
    }

    std::unique_ptr<PreviewTopBar> makeBar(int width, QWidget* parent = nullptr) {
        PreviewTopBar::Inputs inputs;
        inputs.styles = pipeline.get();
        inputs.showReceiver = &show;
        inputs.receiver = std::shared_ptr<PreviewReceiver>(std::shared_ptr<void>(), &receiver);
        inputs.output = &output;
        inputs.presence = &presence;
        inputs.health = health.get();
        inputs.recordings = recordingSource();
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
