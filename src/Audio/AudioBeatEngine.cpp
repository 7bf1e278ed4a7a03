/*
 * Connects the capture life cycle of the base class to the beat tracker. Once a graph is prepared,
 * its tap feeds samples to the tracker on the audio thread, while a repeating timer on the main
 * queue reads the tracker's grid, publishes what has moved and passes tempo and position to the
 * clock. Stopping, restarting and failing share one teardown, which ends the tap before tracker
 * state is cleared. A change is announced before the fields are written, so observers are told
 * while the old values still stand.
 */
#include "Audio/AudioBeatEngine.h"

#include "Audio/AudioVector.h"
#include "Diagnostics/PublishCounter.h"
#include "Platform/Audio/PulseAudioCaptureGraph.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lumetra {

namespace {
constexpr double externalClockPrecedence = 1.5;  // seconds
}

std::shared_ptr<AudioBeatEngine> AudioBeatEngine::create() {
    return create(Dependencies{});
}

std::shared_ptr<AudioBeatEngine> AudioBeatEngine::create(Dependencies dependencies) {
    return std::shared_ptr<AudioBeatEngine>(new AudioBeatEngine(std::move(dependencies)));
}

// now_ is declared before tracker_ and is therefore ready when the tracker is built from it; keep
// that member order.
AudioBeatEngine::AudioBeatEngine(Dependencies dependencies)
    : AudioCaptureEngine(dependencies.queue != nullptr ? *dependencies.queue : MainQueue::shared(),
                         "beat audio"),
      now_(dependencies.now ? std::move(dependencies.now) : systemMonotonicClock()),
      wallNow_(dependencies.wallNow ? std::move(dependencies.wallNow) : systemWallClock()),
      clock_(dependencies.clock),
      tracker_(now_),
      channelScratch_(hop) {
    PublishCounter::shared().observe(*this, "AudioBeatEngine");
}

AudioBeatEngine::~AudioBeatEngine() {
    // The tap refers to this engine: it must be gone before the engine is.
    if (activeGraph() != nullptr) {
        activeGraph()->stop();
    }
}

// Reads the published confidence, which can trail the tracker by up to 0.005. With 0.317 published
// and 0.321 measured this returns false, although tick already drives the clock.
bool AudioBeatEngine::hasStableGrid() const {
    return confidence_ >= confidenceGate && playing_ && bpm_ > 0;
}

std::shared_ptr<AudioCaptureGraph> AudioBeatEngine::makeDefaultCaptureGraph() {
    return makePulseAudioCaptureGraph("Lumetra beat analysis");
}

// Runs before beginCapture replaces activeGraph_, so the teardown stops the graph that holds the
// old tap.
void AudioBeatEngine::willPrepare() {
    if (tapInstalled_) {
        teardownCapture();
    }
}

void AudioBeatEngine::onPrepared(AudioCaptureGraph::PrepareResult result) {
    const auto format = preparedFormat(result);
    // preparedFormat has already gone idle or scheduled a retry, so nothing is left to do.
    if (!format) {
        return;
    }
    // No tap runs here, so the audio-thread state may be resized.
    tracker_.prepareForCapture(format->sampleRate);
    tapInstalled_ = true;
    // The tap runs on the audio thread with a bare this, which is why teardown and destructor stop
    // the graph. The start answer goes through the main queue and is dropped if a stop or restart
    // has raised the generation.
    activeGraph()->start(
        hop,
        [this](const float* samples, std::size_t frames, int channels, double) {
            processTapBlock(samples, frames, channels);
        },
        onMain<AudioBeatEngine>(startGeneration(), [](AudioBeatEngine& engine, auto error) {
            engine.onStarted(error);
        }));
}

void AudioBeatEngine::onStarted(const std::optional<std::string>& error) {
    if (error) {
        captureFailed(*error);
        return;
    }
    captureStarted();
    didStartCapture();
}

void AudioBeatEngine::abandonCapture() {
    teardownCapture();
    if (playing_) {
        publishChange();
        playing_ = false;
    }
}

// Takes the first channel and cuts the block to the scratch size, so nothing is allocated here.
// The second argument to the tracker is the number of frames still to follow: a block of 1200 goes
// in as 512 with 688 left, 512 with 176 left, and 176 with 0 left.
void AudioBeatEngine::processTapBlock(const float* interleaved, std::size_t frames, int channels) {
    if (interleaved == nullptr || channels <= 0) {
        return;
    }
    while (frames > 0) {
        const std::size_t count = std::min(frames, channelScratch_.size());
        for (std::size_t i = 0; i < count; ++i) {
            channelScratch_[i] = sanitizedSample(interleaved[i * std::size_t(channels)]);
        }
        tracker_.processSamples(std::span(channelScratch_).first(count), frames - count);
        interleaved += count * std::size_t(channels);
        frames -= count;
    }
}

void AudioBeatEngine::teardownCapture() {
    // Stop the tap first: a block it is in the middle of would otherwise store a frame after
    // the slot was cleared.
    if (!captureStartOverride && activeGraph() != nullptr) {
        activeGraph()->stop();
    }
    tracker_.clearLatestAudioFrame();
    tapInstalled_ = false;
}

void AudioBeatEngine::stop() {
    if (!isStarting() && !isRunning() && !tapInstalled_) {
        return;
    }
    // Raised first, so that a permission, prepare or start answer already on its way finds its
    // generation outdated.
    nextGeneration();
    cancelRetries();
    const bool wasRunning = isRunning();
    // Ends the starting state but leaves running as it was until the tap is gone. A stop during a
    // start or a retry wait returns below, as it has no ticker to cancel.
    setStarting(false, wasRunning);
    teardownCapture();
    if (!wasRunning) {
        return;
    }
    beatTimer_.cancel();
    setStarting(false, false);
    if (playing_) {
        publishChange();
        playing_ = false;
    }
    tracker_.resetGrid();
}

void AudioBeatEngine::restartCapture() {
    const auto generation = nextGeneration();
    cancelRetries();
    // Starting is set before running is cleared, so observers do not see an idle engine in
    // between. It also makes configuration changes that arrive meanwhile be ignored.
    setStarting(true, isRunning());
    teardownCapture();
    beatTimer_.cancel();
    setStarting(true, false);
    tracker_.resetGrid();
    beginCapture(generation);
}

void AudioBeatEngine::didStartCapture() {
    beatTimer_.cancel();
    beatTimer_ = queue_.scheduleRepeating(1.0 / beatTickerHz, weakSelf<AudioBeatEngine>(),
                                          [](AudioBeatEngine& engine) { engine.tick(); });
}

void AudioBeatEngine::tick() {
    const BeatTracker::GridStep step = tracker_.gridStep();
    if (step.beatsPassed > 0) {
        lastBeatTime_ = step.beatTime;
    }
    // Each value is compared with the published one, not with the last tick, so slow drift still
    // gets through: from 120.00, a tempo of 120.04 is held back and 120.08 is published.
    const double newBPM = 60 / step.interval;
    const bool bpmMoves = std::abs(newBPM - bpm_) > 0.05;
    const bool confidenceMoves = std::abs(step.confidence - confidence_) > 0.005;
    const bool energyMoves = std::abs(step.energy - energy_) > 0.004;
    const bool bassMoves = std::abs(step.bass - bass_) > 0.004;
    const bool onsetMoves = std::abs(step.onsetLevel - onsetLevel_) > 0.004;
    const bool playingChanges = step.playing != playing_;
    if (step.beatsPassed > 0 || bpmMoves || confidenceMoves || energyMoves || bassMoves ||
        onsetMoves || playingChanges) {
        publishChange();
        beatCount_ += step.beatsPassed;
        if (bpmMoves) {
            bpm_ = newBPM;
        }
        if (confidenceMoves) {
            confidence_ = step.confidence;
        }
        if (energyMoves) {
            energy_ = step.energy;
        }
        if (bassMoves) {
            bass_ = step.bass;
        }
        if (onsetMoves) {
            onsetLevel_ = step.onsetLevel;
        }
        playing_ = step.playing;
    }
    if (playing_ && step.confidence >= confidenceGate) {
        // beatCount_ already includes this step's beats, so 41 beats plus one passed at phase 0.25
        // give position 42.25. The clock gets the unfiltered tempo, not the published bpm_.
        handOffToClock(newBPM, double(beatCount_) + step.phase, step.phase);
    }
}

void AudioBeatEngine::handOffToClock(double tempo, double position, double phase) {
    assert(queue_.isCurrentThread());
    if (clock_ == nullptr) {
        return;
    }
    // The clock keeps a recent outside source and ignores non-finite values itself.
    clock_->updateFromAudio(tempo, position, phase);
}

}  // namespace lumetra
