/*
 * Answers a receiver's questions from plain public fields and logs the commands it gets. A test
 * fills the fields, hands the object to the code under test, then reads the counters, the active
 * camera and the call log. Pausing, resuming and choosing a program also change what the const
 * getters read, so later answers follow the commands. There is no lock, so use it from one thread.
 */
#pragma once

#include "Receiver/ShowReceiver.h"

#include <map>
#include <set>

namespace lumetra::testing {

// A camera receiver for the show commands', the header's and the chips' tests: a mode, a camera
// list with its names and hints, the program camera, and what was asked of it.
class FakeShowReceiver final : public ShowReceiver {
public:
    Mode currentMode = Mode::running;
    int pauses = 0;
    int resumes = 0;
    std::vector<std::string> cameras;
    std::optional<std::string> active;
    // Identities that canReceiveFrames refuses. One that appears in no list at all still counts as
    // able to receive.
    std::set<std::string> blocked;
    std::vector<std::string> calls;
    std::map<std::string, std::string> playbackNames;
    std::map<std::string, std::string> slotNames;
    std::map<std::string, Size> hints;
    bool connected = false;
    double receiveFPS = 0;
    std::uint64_t received = 0;

    Mode mode() const override { return currentMode; }
    // The counter rises even when already paused, so a repeated command shows up.
    void pause() override {
        ++pauses;
        currentMode = Mode::paused;
        calls.push_back("pause");
    }
    void resume() override {
        ++resumes;
        currentMode = Mode::running;
        calls.push_back("resume");
    }
    bool isConnected() const override { return connected; }
    double fps() const override { return receiveFPS; }
    std::uint64_t framesReceived() const override { return received; }
    // Playback is never asked for by the header or the commands; the list holds the other
    // cameras.
    std::vector<std::string> orderedCameraIDs(bool) const override { return cameras; }
    std::optional<std::string> playbackDisplayName(const std::string& id) const override {
        return find(playbackNames, id);
    }
    std::optional<std::string> slotDisplayName(const std::string& id) const override {
        return find(slotNames, id);
    }
    std::optional<Size> recordingCanvasHint(const std::string& id) const override {
        auto at = hints.find(id);
        return at == hints.end() ? std::nullopt : std::optional<Size>(at->second);
    }

    std::optional<std::string> activeCameraIdentity() const override { return active; }
    bool canReceiveFrames(std::string_view identity) const override {
        return !blocked.contains(std::string(identity));
    }
    // Takes primary as the active camera without looking at cameras or blocked. One identity "a"
    // with a cut logs "program a cut"; two, or none, log "program a + cut".
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          CameraTransition transition) override {
        active = primary;
        calls.push_back("program " + primary + (identities.size() == 1 ? "" : " +") +
                        (transition == CameraTransition::cut ? " cut" : " other"));
    }
    void clearActiveCameraState() override {
        active.reset();
        calls.push_back("clear");
    }

private:
    // An id without an entry gives nullopt, so a missing name stays distinct from an empty one.
    static std::optional<std::string> find(const std::map<std::string, std::string>& map,
                                           const std::string& id) {
        auto at = map.find(id);
        return at == map.end() ? std::nullopt : std::optional<std::string>(at->second);
    }
};

}  // namespace lumetra::testing
