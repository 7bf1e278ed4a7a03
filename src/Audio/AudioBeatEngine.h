#pragma once

#include "Audio/AudioCaptureEngine.h"
#include "Audio/AudioFrame.h"
#include "Audio/BeatTracker.h"
#include "Audio/ClockBus.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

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
class AudioBeatEngine final : public AudioCaptureEngine {
public:
    static constexpr std::size_t fftSize = 1024;
    static constexpr std::size_t hop = 512;
    static constexpr int log2n = 10;
    static constexpr double minBPM = 72;
    static constexpr double maxBPM = 176;
    static constexpr double confidenceGate = 0.32;
    static constexpr double beatTickerHz = 30;

    struct Dependencies {
        MainQueue* queue = nullptr;  // defaults to MainQueue::shared()
        // Read on the audio thread too (onset, grid and frame times). Defaults to the uptime.
        MonotonicClock now;
        WallClock wallNow;          // defaults to the system's
        ClockBus* clock = nullptr;  // none: the pulse goes nowhere
    };

    static std::shared_ptr<AudioBeatEngine> create();
    static std::shared_ptr<AudioBeatEngine> create(Dependencies dependencies);
    ~AudioBeatEngine() override;

    void stop() override;
    void restartCapture() override;

    double bpm() const { return bpm_; }
    double confidence() const { return confidence_; }
    double energy() const { return energy_; }
    double bass() const { return bass_; }
    double onsetLevel() const { return onsetLevel_; }
    long beatCount() const { return beatCount_; }
    // The grid's time of its latest beat (the injected clock's seconds; 0 before the first),
    // not the tick that counted it. Not published.
    double lastBeatTime() const { return lastBeatTime_; }
    bool playing() const { return playing_; }
    bool hasStableGrid() const;
    double sampleRate() const { return tracker_.sampleRate(); }

    // Any thread: the newest frame when it is at most 0.5 s old.
    std::optional<AudioFrame> latestAudioFrame() const { return tracker_.latestAudioFrame(); }

    // Audio thread: the tap's sample path, for graphs and tools that feed the engine directly.
    void processTapBlock(const float* interleaved, std::size_t frames, int channels);

private:
    explicit AudioBeatEngine(Dependencies dependencies);

    std::shared_ptr<AudioCaptureGraph> makeDefaultCaptureGraph() override;
    void willPrepare() override;
    void onPrepared(AudioCaptureGraph::PrepareResult result) override;
    void didStartCapture() override;
    void abandonCapture() override;
    void onStarted(const std::optional<std::string>& error);
    void teardownCapture();
    void tick();
    void handOffToClock(double tempo, double position, double phase);

    MonotonicClock now_;
    WallClock wallNow_;
    ClockBus* clock_;

    double bpm_ = 0;
    double confidence_ = 0;
    double energy_ = 0;
    double bass_ = 0;
    double onsetLevel_ = 0;
    long beatCount_ = 0;
    double lastBeatTime_ = 0;
    bool playing_ = false;

    bool tapInstalled_ = false;
    TimerHandle beatTimer_;
    BeatTracker tracker_;
    std::vector<float> channelScratch_;  // audio thread: the first channel of one block
};

}  // namespace lumetra
