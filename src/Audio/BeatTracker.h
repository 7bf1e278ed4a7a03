#pragma once

#include "Audio/AudioAnalyzer.h"
#include "Audio/AudioRingBuffer.h"
#include "Audio/LatestAudioFrameSlot.h"
#include "Concurrency/LockedState.h"
#include "Platform/Audio/RealFFT.h"
#include "Platform/Runtime/Clocks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// What the audio thread leaves for the beat ticker. Read and written only under its lock.
struct BeatSnapshot {
    double beatInterval = 0.5;  // seconds; 0.5 s is 120 BPM
    double confidence = 0;
    double energy = 0;
    double bass = 0;
    double lastOnsetTime = 0;  // monotonic seconds of the sound; 0 means none yet
    double onsetStrength = 0;  // strongest onset since the last tick
    // The phase comb's latest result: the time of a beat (monotonic seconds; 0 means none
    // yet) and how many results there have been, so the grid takes each one once.
    double beatAnchor = 0;
    std::uint64_t phaseEstimates = 0;
};

// The onset and tempo tracking of the beat engine: the audio-thread signal path (framing,
// spectral flux, tempo estimate by autocorrelation of the onset history, beat phase by a comb
// over the same history) and the main-thread beat grid. Times are monotonic seconds from the
// injected clock, so a wall-clock step neither adds nor freezes beats. An onset's time is the
// centre of the window that found it (the first of a run above the threshold, where the flux
// rose sharply), taken back from the time the newest sample arrived.
class BeatTracker {
public:
    static constexpr std::size_t fftSize = 1024;
    static constexpr std::size_t hop = 512;
    static constexpr std::size_t sampleRingCapacity = 8192;
    static constexpr double minBPM = 72;
    static constexpr double maxBPM = 176;

    struct TempoEstimate {
        double interval = 0;  // seconds per beat
        double confidence = 0;
    };

    // One tick of the beat grid, for the engine to publish.
    struct GridStep {
        double interval = 0.5;  // at least 0.2 s
        double phase = 0;       // 0 to 1
        bool playing = false;
        int beatsPassed = 0;
        double confidence = 0;
        double energy = 0;
        double bass = 0;
        double onsetLevel = 0;
        double beatTime = 0;  // the grid's time of the last beat counted by this tick
    };

    explicit BeatTracker(MonotonicClock now);

    // Capture start, while no tap runs: sizes the onset history for the input rate (allocates)
    // and starts the analysis afresh (samples, floors, magnitudes, frame analyzer, snapshot).
    void prepareForCapture(double sampleRate);

    // Audio thread: the first channel of one tap buffer, or of its first part when
    // samplesAfter more of it follow; the buffer's last sample arrived now. Allocates nothing.
    void processSamples(std::span<const float> samples, std::size_t samplesAfter = 0);

    // Main thread: one tick of the beat grid.
    GridStep gridStep();
    // Main thread: the grid is seeded again at the next tick.
    void resetGrid() { gridStarted_ = false; }
    // Main thread: the grid's next beat at this time, as if it had locked there. The next
    // phase estimates correct it like any other drift.
    void seedGridAt(double nextBeatTime);

    std::optional<AudioFrame> latestAudioFrame() const;
    void clearLatestAudioFrame() { audioSlot_.clear(); }

    double sampleRate() const { return sampleRate_; }
    std::size_t onsetHistoryCapacity() const { return onsetRing_.capacity(); }
    std::size_t windowsPerEstimate() const;
    std::pair<std::size_t, std::size_t> lagRange() const;
    BeatSnapshot snapshot() const { return snapshotLock_.get(); }

    // Octave folding of a raw beat period P (seconds): a raw tempo up to 75 BPM is doubled, one
    // above 150 BPM is halved. Returns the folded period.
    static double foldTempoOctave(double period);

    // The grid moves onto the comb's phase when it lies further than this (in intervals) from
    // it for this many estimates in a row; nearer, only the onsets nudge it.
    static constexpr double phaseJumpDistance = 0.25;
    static constexpr int phaseJumpEstimates = 2;

private:
    void analyzeFrame(std::size_t samplesAfter);
    std::optional<TempoEstimate> estimateTempo();
    double autocorrelation(std::size_t n, std::size_t lag) const;
    std::optional<double> estimatePhase(double interval, double newestTime);
    void alignGrid(double anchor, double interval);

    MonotonicClock now_;
    double sampleRate_ = 48000;
    RealFFT fft_{10};
    std::array<float, fftSize> window_{};
    AudioRingBuffer accumulatorRing_{sampleRingCapacity};
    std::array<float, fftSize> frameScratch_{};
    std::array<float, fftSize> windowedScratch_{};
    std::array<float, fftSize / 2> magnitudes_{};
    std::array<float, fftSize / 2> prevMagnitudes_{};
    double fluxFloor_ = 0;
    bool inOnset_ = false;                  // the last window was an onset
    std::array<double, 2> previousFlux_{};  // the flux of the last two windows, newest first
    double bassFluxFloor_ = 0;
    double beatInterval_ = 0.5;  // the snapshot's interval, which only this thread writes
    AudioRingBuffer onsetRing_{64};
    AudioRingBuffer bassOnsetRing_{64};  // the bass band's flux alone, above its own floor
    std::vector<float> onsetLinearScratch_;
    std::vector<float> centeredScratch_;
    std::vector<float> smoothedScratch_;  // the centred history over three windows
    std::vector<float> bassLinearScratch_;
    std::vector<float> phaseScratch_;  // the comb's input: both histories, weighted
    std::vector<double> combScratch_;  // the comb's score per phase, in windows
    std::uint64_t phaseEstimates_ = 0;
    std::size_t hopsSinceTempoEstimate_ = 0;
    AudioAnalyzer audioAnalyzer_;
    LatestAudioFrameSlot audioSlot_;

    LockedState<BeatSnapshot> snapshotLock_;

    // Main thread.
    double nextBeatTime_ = 0;
    double lastBeatTime_ = 0;  // 0 until the grid has counted a beat
    bool gridStarted_ = false;
    bool phaseLocked_ = false;  // the grid has taken a phase from the comb since its seed
    int farPhaseEstimates_ = 0;
    std::uint64_t seenPhaseEstimates_ = 0;
    double liveOnsetLevel_ = 0;
    int silenceFrames_ = 0;
};

}  // namespace lumetra
