/*
 * Forwards the playback bar's questions and commands to the recording store. Each call locks the
 * weak reference for its own length only, so the bar never keeps the store alive between calls.
 * Once the store is gone, the questions answer false, no value or an empty string, and the
 * commands do nothing.
 */
#include "Recording/PreviewPlayback.h"

#include "Recording/RecordingStore.h"

namespace lumetra {

namespace {

// Keeps no playback state of its own, so each answer is the store's at the moment of the call.
class StorePreviewPlayback final : public PreviewPlayback {
public:
    explicit StorePreviewPlayback(std::weak_ptr<RecordingStore> store) : store_(std::move(store)) {}

    bool isActive() const override {
        auto store = store_.lock();
        return store && (store->activePlayback() || store->activeSessionPlayback());
    }
    std::optional<double> position() const override {
        auto store = store_.lock();
        return store ? store->playbackPosition() : std::nullopt;
    }
    std::optional<double> duration() const override {
        auto store = store_.lock();
        return store ? store->playbackDuration() : std::nullopt;
    }
    bool isPaused() const override {
        auto store = store_.lock();
        return store && store->isPlaybackPaused();
    }
    void pause() override {
        if (auto store = store_.lock()) {
            store->pausePlayback();
        }
    }
    void resume() override {
        if (auto store = store_.lock()) {
            store->resumePlayback();
        }
    }
    void seek(double seconds) override {
        if (auto store = store_.lock()) {
            store->seekPlayback(seconds);
        }
    }
    std::string label() const override {
        auto store = store_.lock();
        if (!store) {
            return {};
        }
        // The session is asked first, so its label wins if the store reports both a session and a
        // single clip.
        if (const auto& session = store->activeSessionPlayback()) {
            return session->label();
        }
        if (const auto& clip = store->activePlayback()) {
            return clip->recording().displayLabel;
        }
        return {};
    }

private:
    std::weak_ptr<RecordingStore> store_;
};

}  // namespace

// The concrete class is local to this file; callers hold it through the interface alone.
std::unique_ptr<PreviewPlayback> PreviewPlayback::over(std::weak_ptr<RecordingStore> store) {
    return std::make_unique<StorePreviewPlayback>(std::move(store));
}

}  // namespace lumetra
