/*
 * Keeps the playback state in public fields that the getters return and that pause, resume and
 * seek change, so time stands still unless a test or a seek moves it.
 */
#pragma once

#include "Recording/PreviewPlayback.h"

#include <vector>

namespace lumetra::testing {

// A clip played as a camera, its seeks noted.
struct PreviewPlaybackDouble final : PreviewPlayback {
    bool active = true;
    double at = 30;
    double length = 100;
    bool paused = false;
    std::string name = "Set 1";
    std::vector<double> seeks;
    bool isActive() const override { return active; }
    std::optional<double> position() const override { return at; }
    std::optional<double> duration() const override { return length; }
    bool isPaused() const override { return paused; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    void seek(double seconds) override {
        // Kept exactly as asked, without a clamp, so a limit seen in a test comes from the caller.
        seeks.push_back(seconds);
        at = seconds;
    }
    std::string label() const override { return name; }
};

}  // namespace lumetra::testing
