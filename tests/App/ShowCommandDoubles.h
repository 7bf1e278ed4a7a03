#pragma once

#include "ShowCommandPerformer.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace lumetra::testing {

// A camera receiver that records what the commands asked of it.
struct ShowReceiverDouble final : ShowCommandPerformer::Receiver {
    Mode currentMode = Mode::running;
    std::vector<std::string> cameras;
    std::optional<std::string> active;
    std::set<std::string> blocked;
    std::vector<std::string> calls;

    Mode mode() const override { return currentMode; }
    void pause() override {
        currentMode = Mode::paused;
        calls.push_back("pause");
    }
    void resume() override {
        currentMode = Mode::running;
        calls.push_back("resume");
    }
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const override {
        // Asking with playback included gives an empty list, so a caller that passes true finds
        // none of the cameras set here.
        return includePlayback ? std::vector<std::string>{} : cameras;
    }
    std::optional<std::string> activeCameraIdentity() const override { return active; }
    bool canReceiveFrames(std::string_view identity) const override {
        // An identity may receive unless it was blocked, even one that is not in cameras.
        return !blocked.contains(std::string(identity));
    }
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          CameraTransition transition) override {
        // The primary becomes active without a check against cameras or blocked. Two identities
        // with a cut are noted as "program a + cut", a single one as "program a cut".
        active = primary;
        calls.push_back("program " + primary + (identities.size() == 1 ? "" : " +") +
                        (transition == CameraTransition::cut ? " cut" : " other"));
    }
    void clearActiveCameraState() override {
        active.reset();
        calls.push_back("clear");
    }
};

struct ShowRecordingsDouble final : ShowCommandPerformer::Recordings {
    std::set<std::string> targets;
    std::vector<std::string> calls;
    bool refuse = false;

    bool hasActiveTargets() const override { return !targets.empty(); }
    void stopAll() override {
        targets.clear();
        calls.push_back("stopAll");
    }
    std::optional<std::string> startSession(const std::vector<Camera>& cameras, bool includeOutput,
                                            const CanvasHints& hints) override {
        // Noted before the refusal is looked at, so a refused start still shows in calls while
        // targets stays as it was.
        calls.push_back("start cameras=" + std::to_string(cameras.size()) + " output=" +
                        (includeOutput ? "yes" : "no") + " hints=" + std::to_string(hints.size()));
        if (refuse)
            return std::nullopt;
        // One fixed target is enough to make hasActiveTargets true until stopAll; the
        // includeOutput flag shows in the note alone.
        targets.insert("output");
        return "session";
    }
};

struct ShowOutputDouble final : ShowCommandPerformer::Output {
    bool pattern = false;
    bool testPattern() const override { return pattern; }
    void setTestPattern(bool on) override { pattern = on; }
};

struct ShowHubDouble final : ShowCommandPerformer::Hub {
    // While this is set, each panic is answered with this error; the command is added to handled
    // either way.
    std::optional<ControlError> refusal;
    std::vector<ControlCommand::Panic> handled;
    std::vector<std::string> logged;
    int saves = 0;

    ControlOutcome handlePanic(const ControlCommand::Panic& command) override {
        handled.push_back(command);
        if (refusal)
            return ControlOutcome::rejected(*refusal);
        // The acknowledgement carries the command's own id, so a test can match answer to request.
        return ControlOutcome::accepted(ControlAck{command.id, {}, {}});
    }
    void log(const ControlCommand& command, const std::string& outcome,
             const std::optional<std::string>& detail) override {
        // Gives "type id outcome", with the detail in brackets after it when there is one.
        logged.push_back(std::string(command.typeString()) + " " + command.id() + " " + outcome +
                         (detail ? " (" + *detail + ")" : ""));
    }
    void saveControlState() override { ++saves; }
};

}  // namespace lumetra::testing
