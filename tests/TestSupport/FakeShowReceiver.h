#pragma once

#include "Room/ShowReceiver.h"

#include <map>

namespace lumetra::testing {

// A camera receiver for the header's tests: a mode, a camera list and its names and hints.
class FakeShowReceiver final : public ShowReceiver {
public:
    Mode currentMode = Mode::running;
    int pauses = 0;
    int resumes = 0;
    std::vector<std::string> cameras;
    std::map<std::string, std::string> playbackNames;
    std::map<std::string, std::string> slotNames;
    std::map<std::string, Size> hints;
    bool connected = false;
    double receiveFPS = 0;
    std::uint64_t received = 0;

    Mode mode() const override { return currentMode; }
    void pause() override {
        ++pauses;
        currentMode = Mode::paused;
    }
    void resume() override {
        ++resumes;
        currentMode = Mode::running;
    }
    bool isConnected() const override { return connected; }
    double fps() const override { return receiveFPS; }
    std::uint64_t framesReceived() const override { return received; }
    // Playback is never asked for by the header; the list holds the other cameras.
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

private:
    static std::optional<std::string> find(const std::map<std::string, std::string>& map,
                                           const std::string& id) {
        auto at = map.find(id);
        return at == map.end() ? std::nullopt : std::optional<std::string>(at->second);
    }
};

}  // namespace lumetra::testing
