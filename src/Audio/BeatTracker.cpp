#include "Audio/BeatTracker.h"

#include "Audio/AudioVector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra {

namespace {
constexpr int silenceTicks = 45;  // 1.5 s at 30 Hz

std::uint64_t nanoseconds(double seconds) {
    return seconds > 0 ? std::uint64_t(seconds * 1e9) : 0;
}
}  // namespace

BeatTracker::BeatTracker(MonotonicClock now) : now_(std::move(now)) {
    // Hann with the normalising factor of a packed-FFT library's normalised form.
    for (std::size_t n = 0; n < fftSize; ++n) {
        window_[n] = float(0.8165 * (1 - std::cos(2 * std::numbers::pi * double(n) / fftSize)));
    }
    prepareForCapture(sampleRate_);
}

void BeatTracker::prepareForCapture(double sampleRate) {
    sampleRate_ = sampleRate;
    const auto n = std::max<std::size_t>(std::size_t(sampleRate / double(hop) * 6), 64);
    onsetRing_ = AudioRingBuffer(n);
    for (std::size_t i = 0; i < n; ++i) {
        onsetRing_.push(0);
    }
    onsetLinearScratch_.assign(n, 0);
    centeredScratch_.assign(n, 0);
    hopsSinceTempoEstimate_ = 0;
    audioAnalyzer_.reset();
    // Nothing of the last capture carries over: neither its samples, floor and magnitudes nor
    // a tempo that would drive the clock before this input has earned it.
    accumulatorRing_.drop(accumulatorRing_.count());
    prevMagnitudes_.fill(0);
    fluxFloor_ = 0;
    snapshotLock_.withLock([](BeatSnapshot& snapshot) { snapshot = BeatSnapshot{}; });
    liveOnsetLevel_ = 0;
}

std::size_t BeatTracker::windowsPerEstimate() const {
    return std::max<std::size_t>(std::size_t(sampleRate_ / double(hop) * 0.5), 1);
}

std::pair<std::size_t, std::size_t> BeatTracker::lagRange() const {
    const double hopRate = sampleRate_ / double(hop);
    const auto lagMin = std::max<std::size_t>(std::size_t(hopRate * (60.0 / maxBPM)), 2);
    const auto lagMax =
        std::min<std::size_t>(onsetRing_.count() - 1, std::size_t(hopRate * (60.0 / minBPM)));
    return {lagMin, lagMax};
}

void BeatTracker::processSamples(std::span<const float> samples) {
    if (!fft_.isValid() || samples.empty()) {
        return;
    }
    accumulatorRing_.write(samples);
    while (accumulatorRing_.count() >= fftSize) {
        (void)accumulatorRing_.peek(fftSize, frameScratch_);
        analyzeFrame();
        accumulatorRing_.drop(std::min(accumulatorRing_.count(), hop));
    }
}

void BeatTracker::analyzeFrame() {
    const double rms = applyWindow(frameScratch_, window_, windowedScratch_);
    fft_.magnitudes(windowedScratch_, magnitudes_);

    const double binHz = sampleRate_ / double(fftSize);
    const auto lowBin = std::size_t(30 / binHz);
    const auto highBin = std::min<std::size_t>(std::size_t(160 / binHz), fftSize / 2 - 1);
    double bassSum = 0;
    double flux = 0;
    for (std::size_t k = 1; k < fftSize / 2; ++k) {
        const bool inBass = lowBin <= k && k <= highBin;
        if (inBass) {
            bassSum += magnitudes_[k];
        }
        const double d = double(magnitudes_[k]) - prevMagnitudes_[k];
        if (d > 0) {
            flux += inBass ? 2 * d : d;
        }
    }
    const double bassDivisor =
        std::max(double(highBin) - double(std::max<std::size_t>(lowBin, 1)), 1.0);
    const double bassNew = std::min(bassSum / bassDivisor * 0.5, 1.0);
    const double energyNew = std::min(rms * 6, 1.0);
    prevMagnitudes_ = magnitudes_;

    flux /= 512.0;
    if (!std::isfinite(flux)) {
        flux = 0;  // a window that cannot be measured shows nothing
    }
    updateIfFinite(fluxFloor_, 0.96 * fluxFloor_ + 0.04 * flux);
    const double threshold = 1.6 * fluxFloor_ + 0.0001;
    onsetRing_.push(float(std::max(flux - fluxFloor_, 0.0)));
    const bool isOnset = flux > threshold;
    const double strength =
        isOnset ? std::min((flux - fluxFloor_) / (threshold + 0.000001), 1.0) : 0;

    std::optional<TempoEstimate> estimate;
    if (++hopsSinceTempoEstimate_ >= windowsPerEstimate()) {
        hopsSinceTempoEstimate_ = 0;
        estimate = estimateTempo();
    }

    const double now = now_();
    const AudioFrame frame =
        audioAnalyzer_.analyze(frameScratch_, sampleRate_, double(hop) / sampleRate_);
    audioSlot_.store(frame, nanoseconds(now));

    snapshotLock_.withLock([&](BeatSnapshot& snapshot) {
        updateIfFinite(snapshot.energy, 0.8 * snapshot.energy + 0.2 * energyNew);
        updateIfFinite(snapshot.bass, 0.7 * snapshot.bass + 0.3 * bassNew);
        if (estimate && std::isfinite(estimate->interval) && std::isfinite(estimate->confidence)) {
            const double w = 0.5 * estimate->confidence + 0.25;
            updateIfFinite(snapshot.beatInterval,
                           w * estimate->interval + (1 - w) * snapshot.beatInterval);
            updateIfFinite(snapshot.confidence,
                           0.6 * snapshot.confidence + 0.4 * estimate->confidence);
        }
        if (isOnset) {
            snapshot.onsetStrength = std::max(snapshot.onsetStrength, strength);
            snapshot.lastOnsetTime = now;
        }
    });
}

double BeatTracker::autocorrelation(std::size_t n, std::size_t lag) const {
    double sum = 0;
    for (std::size_t t = 0; t + lag < n; ++t) {
        sum += double(centeredScratch_[t]) * centeredScratch_[t + lag];
    }
    return sum / double(n - lag);
}

double BeatTracker::foldTempoOctave(double period) {
    const double bpm = 60 / period;
    double q = period;
    double t = bpm;
    if (bpm < 90 && 2 * bpm <= maxBPM) {
        t = 2 * bpm;
        q = period / 2;
    }
    if (t > 150 && 60 / (2 * q) >= minBPM) {
        q = 2 * q;
    }
    return q;
}

std::optional<BeatTracker::TempoEstimate> BeatTracker::estimateTempo() {
    const std::size_t n = onsetRing_.count();
    if (n <= 16 || !onsetRing_.peek(n, onsetLinearScratch_)) {
        return std::nullopt;
    }
    double mean = 0;
    for (std::size_t t = 0; t < n; ++t) {
        mean += onsetLinearScratch_[t];
    }
    mean /= double(n);
    if (mean <= 0.00001) {
        return std::nullopt;
    }
    for (std::size_t t = 0; t < n; ++t) {
        centeredScratch_[t] = float(onsetLinearScratch_[t] - mean);
    }
    const auto [lagMin, lagMax] = lagRange();
    if (lagMin >= lagMax) {
        return std::nullopt;
    }
    double best = 0;
    std::size_t bestLag = 0;
    double sum = 0;
    for (std::size_t lag = lagMin; lag <= lagMax; ++lag) {
        const double r = autocorrelation(n, lag);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
        sum += r;
    }
    if (best <= 0) {
        return std::nullopt;
    }
    double lag = double(bestLag);
    if (lagMin < bestLag && bestLag < lagMax) {
        const double a = autocorrelation(n, bestLag - 1);
        const double b = autocorrelation(n, bestLag + 1);
        const double curvature = a - 2 * best + b;
        if (std::abs(curvature) > 1e-9) {
            lag = double(bestLag) + 0.5 * (a - b) / curvature;
        }
    }
    const double hopRate = sampleRate_ / double(hop);
    TempoEstimate estimate;
    estimate.interval = foldTempoOctave(lag / hopRate);
    // The peak's lead over the mean of all lags. A mean at or below zero (a clean periodic
    // onset train, whose off-beat lags anti-correlate) is the clearest case, not a doubtful one.
    const double meanR = sum / double(lagMax - lagMin + 1);
    estimate.confidence = std::clamp((best - meanR) / (best + 1e-9) * 1.4, 0.0, 1.0);
    return estimate;
}

BeatTracker::GridStep BeatTracker::gridStep() {
    const BeatSnapshot snapshot = snapshotLock_.withLock([](BeatSnapshot& shared) {
        BeatSnapshot copy = shared;
        shared.onsetStrength = 0;
        return copy;
    });
    const double now = now_();

    GridStep step;
    if (snapshot.energy > 0.02) {
        silenceFrames_ = 0;
        step.playing = true;
    } else {
        ++silenceFrames_;
        step.playing = silenceFrames_ < silenceTicks;
    }
    liveOnsetLevel_ = std::max(snapshot.onsetStrength, 0.85 * liveOnsetLevel_);
    const double i = std::max(snapshot.beatInterval, 0.2);
    if (!gridStarted_) {
        nextBeatTime_ = now + i;
        gridStarted_ = true;
    }
    if (snapshot.lastOnsetTime > 0 && now - snapshot.lastOnsetTime < i) {
        double e = snapshot.lastOnsetTime + i - nextBeatTime_;
        if (e > i / 2) {
            e -= i;
        }
        if (e < -i / 2) {
            e += i;
        }
        if (std::abs(e) < 0.35 * i) {
            nextBeatTime_ += 0.08 * e;
        }
    }
    while (nextBeatTime_ <= now) {
        ++step.beatsPassed;
        nextBeatTime_ += i;
    }
    step.interval = i;
    step.phase = std::clamp(1 - (nextBeatTime_ - now) / i, 0.0, 1.0);
    step.confidence = snapshot.confidence;
    step.energy = snapshot.energy;
    step.bass = snapshot.bass;
    step.onsetLevel = liveOnsetLevel_;
    return step;
}

std::optional<AudioFrame> BeatTracker::latestAudioFrame() const {
    return audioSlot_.read(nanoseconds(now_()));
}

}  // namespace lumetra
