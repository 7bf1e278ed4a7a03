/*
 * Stands in for three places program frames go to: a recording, frame sharing and a stream. Each
 * logs the ticks it is given, with -1 where there is no frame, and lets the test set its state.
 * The setters a test calls emit the change signal even when the value stays the same.
 */
#pragma once

#include "Output/FrameSharingOutput.h"
#include "Output/Stream/StreamFrameOutput.h"
#include "Recording/OutputRecorder.h"

#include <vector>

namespace lumetra::testing {

// The output recording: what was appended, in order ("black" or the frame's tick).
class FakeRecorder final : public OutputRecorder {
public:
    bool isRecordingOutput() const override { return recording; }
    Signal<>& activeTargetsChanged() override { return changed; }
    // Adds no time, so times can be shorter than appended: frame 7, black, frame 8 gives 7, -1, 8
    // in appended but two entries in times.
    void appendOutputBlackFrame() override { appended.push_back(-1); }
    void appendOutputFrame(const ProgramFrame& frame, std::optional<Size> source,
                           double at) override {
        appended.push_back(frame.tick);
        sourceExtent = source;
        times.push_back(at);
    }
    void checkFreeSpaceIfDue() override { ++freeSpaceChecks; }

    void setRecording(bool on) {
        recording = on;
        changed.emit();
    }

    bool recording = false;
    Signal<> changed;
    std::vector<std::int64_t> appended;
    std::vector<double> times;
    std::optional<Size> sourceExtent;
    int freeSpaceChecks = 0;
};

// Frame sharing: a server whose clients the test sets; published frames by tick.
class FakeFrameSharing final : public FrameSharingOutput {
public:
    bool isEnabled() const override { return enabled; }
    Signal<>& enabledChanged() override { return changed; }
    bool hasServer() const override { return server; }
    std::optional<std::int64_t> claimedTick() const override { return claimed; }
    void setClaimedTick(std::int64_t tick) override { claimed = tick; }
    bool serverHasClients() override {
        // Each question is counted, so a test can tell how often the server was asked.
        ++clientChecks;
        return clients;
    }
    bool isReceiving() const override { return receiving; }
    void setReceiving(bool on) override {
        receiving = on;
        // Counts calls, not real changes: setting the same value twice adds two.
        ++receivingChanges;
    }
    bool publish(const std::optional<ProgramFrame>& frame) override {
        // Logged whether or not sharing is enabled or has clients, and reported as a success.
        published.push_back(frame ? frame->tick : -1);
        return true;
    }

    void setEnabled(bool on) {
        enabled = on;
        changed.emit();
    }

    bool enabled = false;
    bool server = true;
    bool clients = true;
    bool receiving = false;
    std::optional<std::int64_t> claimed;
    Signal<> changed;
    int clientChecks = 0;
    int receivingChanges = 0;
    std::vector<std::int64_t> published;
};

// The stream front end with its feed rule: one frame per tick, at most every second tick.
class FakeStream final : public StreamFrameOutput {
public:
    bool isOn() const override { return on; }
    Signal<>& stateChanged() override { return changed; }
    bool hasSession() const override { return session; }
    std::optional<std::int64_t> claimedTick() const override { return claimed; }
    std::optional<std::int64_t> lastAcceptedTick() const override { return accepted; }
    int pendingVideoFrames() const override { return pending; }
    bool feed(std::int64_t tick, const std::optional<ProgramFrame>& frame) override {
        ++offered;
        // Without a session the tick is not even claimed, so it can be offered again once there is
        // one.
        if (!session || claimed == tick) {
            return false;
        }
        // Claimed before the spacing is checked, so a tick refused there cannot be offered again.
        // Ticks 10, 10, 11 and 12: the first is taken, the second is already claimed, 11 is one
        // after 10 and refused, and 12 is taken. That leaves offered at 4, claimed and accepted at
        // 12.
        claimed = tick;
        if (accepted && tick - *accepted < 2) {
            return false;
        }
        accepted = tick;
        // The frame's own tick, which may differ from the tick it was fed at.
        taken.push_back(frame ? frame->tick : -1);
        return true;
    }

    void setOn(bool value) {
        on = value;
        changed.emit();
    }

    bool on = false;
    bool session = true;
    int pending = 0;
    std::optional<std::int64_t> claimed;
    std::optional<std::int64_t> accepted;
    Signal<> changed;
    int offered = 0;
    std::vector<std::int64_t> taken;
};

}  // namespace lumetra::testing
