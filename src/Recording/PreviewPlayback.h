#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class RecordingStore;

// What the preview's playback bar reads and calls of a clip or session played as a camera.
// Main thread.
class PreviewPlayback {
public:
    virtual ~PreviewPlayback() = default;

    // A clip or a session plays (paused or not).
    virtual bool isActive() const = 0;
    virtual std::optional<double> position() const = 0;
    virtual std::optional<double> duration() const = 0;
    virtual bool isPaused() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(double seconds) = 0;
    // The session's label, else the clip's display label; empty when nothing plays.
    virtual std::string label() const = 0;

    // Over the store's playback, held weakly.
    static std::unique_ptr<PreviewPlayback> over(std::weak_ptr<RecordingStore> store);
};

}  // namespace lumetra
