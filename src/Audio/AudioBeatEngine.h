#pragma once

#include "Audio/AudioCaptureGraph.h"
#include "Audio/AudioFrame.h"
#include "Audio/BeatTracker.h"
#include "Audio/TempoClockSink.h"
#include "Platform/Clocks.h"
#include "Platform/MainQueue.h"
#include "Platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Listens to the audio input and turns it into the show's pulse: tempo with a confidence, a
// running beat count and phase, whether music plays, smoothed energy, bass and onset levels,
// and the newest AudioFrame. While the tempo is trustworthy it drives the tempo clock.
// Every member is main thread only, except latestAudioFrame.
class AudioBeatEngine final : public ObservableObject,
                              public std::enable_shared_from_this<AudioBeatEngine> {
public:
    static constexpr std::size_t fftSize = 1024;
    static constexpr std::size_t hop = 512;
    static constexpr int log2n = 10;
    static constexpr double minBPM = 72;
    static constexpr double maxBPM = 176;
    static constexpr double confidenceGate = 0.32;
    static constexpr double beatTickerHz = 30;

    struct Dependencies {
        MainQueue* queue = nullptr;       // defaults to MainQueue::shared()
        MonotonicClock now;               // defaults to the queue's clock
        WallClock wallNow;                // defaults to the system's
        TempoClockSink* clock = nullptr;  // none: the pulse goes nowhere
    };

    static std::shared_ptr<AudioBeatEngine> create();
    static std::shared_ptr<AudioBeatEngine> create(Dependencies dependencies);
    ~AudioBeatEngine() override;

    void start();
    void stop();
    void restartCapture();

    bool isRunning() const { return isRunning_; }
    bool isStarting() const { return isStarting_; }
    bool permissionDenied() const { return permissionDenied_; }
    double bpm() const { return bpm_; }
    double confidence() const { return confidence_; }
    double energy() const { return energy_; }
    double bass() const { return bass_; }
    double onsetLevel() const { return onsetLevel_; }
    long beatCount() const { return beatCount_; }
    bool playing() const { return playing_; }
    bool hasStableGrid() const;
    double sampleRate() const { return tracker_.sampleRate(); }
    unsigned long startGeneration() const { return startGeneration_; }

    // Any thread: the newest frame when it is at most 0.5 s old.
    std::optional<AudioFrame> latestAudioFrame() const { return tracker_.latestAudioFrame(); }

    // Takes effect at the next capture start; none is the system default input.
    std::optional<std::string> currentDeviceUID;

    // Replaceable collaborators. The completion of requestMicAccess may arrive on any thread.
    // Linux has no microphone permission: by default access is granted at once.
    std::function<void(std::function<void(bool granted)>)> requestMicAccess;
    // When set, capture is simulated: no graph is touched; the result tells whether it started.
    std::function<bool()> captureStartOverride;
    // When set, it replaces device pinning.
    std::function<void(const std::optional<std::string>&)> deviceApplyOverride;
    std::shared_ptr<AudioCaptureGraph> captureGraphOverride;

    // Audio thread: the tap's sample path, for graphs and tools that feed the engine directly.
    void processTapBlock(const float* interleaved, std::size_t frames, int channels);

private:
    explicit AudioBeatEngine(Dependencies dependencies);

    void onPermissionAnswer(unsigned long generation, bool granted);
    void beginCapture(unsigned long generation);
    void onPrepared(unsigned long generation, std::optional<AudioCaptureFormat> format);
    void onStarted(unsigned long generation, std::optional<std::string> error);
    void teardownCapture();
    AudioCaptureGraph& captureGraph();
    void startBeatTicker();
    void tick();
    void handOffToClock(double tempo, double position, double phase);
    void setStarting(bool starting, bool running);

    MainQueue& queue_;
    MonotonicClock now_;
    WallClock wallNow_;
    TempoClockSink* clock_;

    bool isRunning_ = false;
    bool isStarting_ = false;
    bool permissionDenied_ = false;
    double bpm_ = 0;
    double confidence_ = 0;
    double energy_ = 0;
    double bass_ = 0;
    double onsetLevel_ = 0;
    long beatCount_ = 0;
    bool playing_ = false;

    std::shared_ptr<AudioCaptureGraph> defaultCaptureGraph_;
    AudioCaptureGraph* activeGraph_ = nullptr;  // the graph the current capture uses
    bool tapInstalled_ = false;
    unsigned long startGeneration_ = 0;
    TimerHandle beatTimer_;
    BeatTracker tracker_;
    std::vector<float> channelScratch_;  // audio thread: the first channel of one block
};

}  // namespace lumetra
