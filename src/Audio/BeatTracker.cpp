#include "Audio/BeatTracker.h"

#include "Audio/AudioVector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra {

namespace {
constexpr int silenceTicks = 45;  // 1.5 s at 30 Hz
// In the phase comb a bass onset counts this many times an average onset of the full band:
// kicks mark the beat, hats as often mark the off-beat.
constexpr double bassPhaseWeight = 2;
// A comb whose best phase leads the mean of all phases by less than this share of the best
// has found no phase (a break, a pad alone, noise).
constexpr double minPhaseContrast = 0.2;
// An onset starts only where the flux is this many times that of each of the two windows before.
constexpr double sharpRise = 3;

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
    bassOnsetRing_ = AudioRingBuffer(n);
    for (std::size_t i = 0; i < n; ++i) {
        bassOnsetRing_.push(0);
    }
    onsetLinearScratch_.assign(n, 0);
    centeredScratch_.assign(n, 0);
    smoothedScratch_.assign(n, 0);
    bassLinearScratch_.assign(n, 0);
    phaseScratch_.assign(n, 0);
    combScratch_.assign(std::size_t(sampleRate / double(hop) * (60.0 / minBPM)) + 2, 0);
    hopsSinceTempoEstimate_ = 0;
    audioAnalyzer_.reset();
    // Nothing of the last capture carries over: neither its samples, floor and magnitudes nor
    // a tempo that would drive the clock before this input has earned it.
    accumulatorRing_.drop(accumulatorRing_.count());
    prevMagnitudes_.fill(0);
    fluxFloor_ = 0;
    previousFlux_ = {};
    inOnset_ = false;
    bassFluxFloor_ = 0;
    beatInterval_ = BeatSnapshot{}.beatInterval;
    // The count of phase results only grows, so the grid never mistakes a new one for one
    // it has taken.
    snapshotLock_.withLock([this](BeatSnapshot& snapshot) {
        snapshot = BeatSnapshot{};
        snapshot.phaseEstimates = phaseEstimates_;
    });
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

void BeatTracker::processSamples(std::span<const float> samples, std::size_t samplesAfter) {
    if (!fft_.isValid() || samples.empty()) {
        return;
    }
    accumulatorRing_.write(samples);
    while (accumulatorRing_.count() >= fftSize) {
        (void)accumulatorRing_.peek(fftSize, frameScratch_);
        analyzeFrame(samplesAfter);
        accumulatorRing_.drop(std::min(accumulatorRing_.count(), hop));
    }
}

void BeatTracker::analyzeFrame(std::size_t samplesAfter) {
    const double rms = applyWindow(frameScratch_, window_, windowedScratch_);
    fft_.magnitudes(windowedScratch_, magnitudes_);

    const double binHz = sampleRate_ / double(fftSize);
    const auto lowBin = std::size_t(30 / binHz);
    const auto highBin = std::min<std::size_t>(std::size_t(160 / binHz), fftSize / 2 - 1);
    double bassSum = 0;
    double flux = 0;
    double bassFlux = 0;
    double upperFlux = 0;  // above the bass band
    for (std::size_t k = 1; k < fftSize / 2; ++k) {
        const bool inBass = lowBin <= k && k <= highBin;
        if (inBass) {
            bassSum += magnitudes_[k];
        }
        const double d = double(magnitudes_[k]) - prevMagnitudes_[k];
        if (d > 0) {
            flux += inBass ? 2 * d : d;
            bassFlux += inBass ? d : 0;
            upperFlux += k > highBin ? d : 0;
        }
    }
    const double bassDivisor =
        std::max(double(highBin) - double(std::max<std::size_t>(lowBin, 1)), 1.0);
    const double bassNew = std::min(bassSum / bassDivisor * 0.5, 1.0);
    const double energyNew = std::min(rms * 6, 1.0);
    prevMagnitudes_ = magnitudes_;

    flux /= 512.0;
    bassFlux /= 512.0;
    upperFlux /= 512.0;
    if (!std::isfinite(flux) || !std::isfinite(bassFlux) || !std::isfinite(upperFlux)) {
        flux = 0;  // a window that cannot be measured shows nothing
        bassFlux = 0;
        upperFlux = 0;
    }
    updateIfFinite(fluxFloor_, 0.96 * fluxFloor_ + 0.04 * flux);
    updateIfFinite(bassFluxFloor_, 0.96 * bassFluxFloor_ + 0.04 * bassFlux);
    bassOnsetRing_.push(float(std::max(bassFlux - bassFluxFloor_, 0.0)));
    const double threshold = 1.6 * fluxFloor_ + 0.0001;
    onsetRing_.push(float(std::max(flux - fluxFloor_, 0.0)));
    const bool isOnset = flux > threshold;
    // A sound stays above the threshold for several windows; its time is the first one's. Only
    // a sharp rise starts one: a swell (a bass ducked under the kick coming back) rises over
    // many windows and crosses the threshold near its peak, long after the kick.
    const bool sharp = flux > sharpRise * std::max(previousFlux_[0], previousFlux_[1]);
    previousFlux_[1] = previousFlux_[0];
    previousFlux_[0] = flux;
    // Nor does a rise of the bass band alone: two low tones nearer than a window resolves (a
    // kick's tail under a bass note) beat, and the bass bins rise and fall several times a beat
    // with nothing new played. A struck sound rises above the band as well.
    const bool heardAbove = upperFlux > threshold;
    const bool onsetStarts = isOnset && !inOnset_ && sharp && heardAbove;
    inOnset_ = isOnset;
    const double strength =
        isOnset ? std::min((flux - fluxFloor_) / (threshold + 0.000001), 1.0) : 0;

    // The buffer's last sample arrived now; this window's centre lies the samples after it
    // earlier, and that is when its sound was.
    const double now = now_();
    const double windowTime =
        now - (double(accumulatorRing_.count() + samplesAfter) - double(fftSize / 2)) / sampleRate_;

    std::optional<TempoEstimate> estimate;
    std::optional<double> beatAnchor;
    if (++hopsSinceTempoEstimate_ >= windowsPerEstimate()) {
        hopsSinceTempoEstimate_ = 0;
        estimate = estimateTempo();
        if (estimate && std::isfinite(estimate->interval) && std::isfinite(estimate->confidence)) {
            const double w = 0.5 * estimate->confidence + 0.25;
            updateIfFinite(beatInterval_, w * estimate->interval + (1 - w) * beatInterval_);
            beatAnchor = estimatePhase(beatInterval_, windowTime);
        } else {
            estimate.reset();
        }
    }

    const AudioFrame frame =
        audioAnalyzer_.analyze(frameScratch_, sampleRate_, double(hop) / sampleRate_);
    audioSlot_.store(frame, nanoseconds(now));

    snapshotLock_.withLock([&](BeatSnapshot& snapshot) {
        updateIfFinite(snapshot.energy, 0.8 * snapshot.energy + 0.2 * energyNew);
        updateIfFinite(snapshot.bass, 0.7 * snapshot.bass + 0.3 * bassNew);
        if (estimate) {
            snapshot.beatInterval = beatInterval_;
            updateIfFinite(snapshot.confidence,
                           0.6 * snapshot.confidence + 0.4 * estimate->confidence);
        }
        if (beatAnchor) {
            snapshot.beatAnchor = *beatAnchor;
            snapshot.phaseEstimates = phaseEstimates_;
        }
        if (isOnset) {
            snapshot.onsetStrength = std::max(snapshot.onsetStrength, strength);
            if (onsetStarts) {
                snapshot.lastOnsetTime = windowTime;
            }
        }
    });
}

double BeatTracker::autocorrelation(std::size_t n, std::size_t lag) const {
    double sum = 0;
    for (std::size_t t = 0; t + lag < n; ++t) {
        sum += double(centeredScratch_[t]) * smoothedScratch_[t + lag];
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
    // Each window against the history smoothed over three windows: a beat period that is not a
    // whole number of windows splits its onsets between two lags, and unsmoothed a narrow peak
    // at a lag of one and a half beats (the eighths' hats against the kicks) can outscore it.
    // One side only, so a period two windows past the longest lag still finds nothing there.
    for (std::size_t t = 0; t < n; ++t) {
        centeredScratch_[t] = float(onsetLinearScratch_[t] - mean);
        const double before = onsetLinearScratch_[t > 0 ? t - 1 : t];
        const double after = onsetLinearScratch_[t + 1 < n ? t + 1 : t];
        smoothedScratch_[t] =
            float(0.25 * before + 0.5 * onsetLinearScratch_[t] + 0.25 * after - mean);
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
    // A best lag at an end of the range that still rises past it is the flank of a peak
    // outside the range, not a tempo.
    if ((bestLag == lagMax && lagMax + 1 < n && autocorrelation(n, lagMax + 1) > best) ||
        (bestLag == lagMin && autocorrelation(n, lagMin - 1) > best)) {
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

// The phase at which beats of the given interval gather the most onset strength over the
// history: for each phase (in windows back from the newest), the sum of the history at that
// phase and every whole interval before it. Both histories are taken relative to their means,
// the bass one weighted above the full band. Returns the time of the best phase's newest beat.
std::optional<double> BeatTracker::estimatePhase(double interval, double newestTime) {
    const std::size_t n = onsetRing_.count();
    if (bassOnsetRing_.count() != n || !bassOnsetRing_.peek(n, bassLinearScratch_)) {
        return std::nullopt;
    }
    const double hopRate = sampleRate_ / double(hop);
    const double period = interval * hopRate;  // windows per beat
    if (!(period >= 2) || period + 1 > double(combScratch_.size()) || period >= double(n)) {
        return std::nullopt;
    }
    double onsetMean = 0;
    double bassMean = 0;
    for (std::size_t t = 0; t < n; ++t) {
        onsetMean += onsetLinearScratch_[t];
        bassMean += bassLinearScratch_[t];
    }
    onsetMean /= double(n);
    bassMean /= double(n);
    if (onsetMean <= 0.00001) {
        return std::nullopt;
    }
    const double bassScale = bassMean > 1e-7 ? bassPhaseWeight / bassMean : 0;
    // Smoothed over three windows, so an onset split between two windows counts whole.
    float previous = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const auto value =
            float(onsetLinearScratch_[t] / onsetMean + bassLinearScratch_[t] * bassScale);
        const float next = t + 1 < n ? float(onsetLinearScratch_[t + 1] / onsetMean +
                                             bassLinearScratch_[t + 1] * bassScale)
                                     : value;
        phaseScratch_[t] = 0.25f * previous + 0.5f * value + 0.25f * next;
        previous = value;
    }

    const auto phases = std::size_t(std::ceil(period));
    const double newest = double(n - 1);
    double best = 0;
    std::size_t bestPhase = 0;
    double sum = 0;
    for (std::size_t phase = 0; phase < phases; ++phase) {
        double score = 0;
        for (double at = newest - double(phase); at >= 0; at -= period) {
            const auto below = std::size_t(at);
            const double above = at - double(below);
            const float next = below + 1 < n ? phaseScratch_[below + 1] : 0.0f;
            score += (1 - above) * phaseScratch_[below] + above * next;
        }
        combScratch_[phase] = score;
        sum += score;
        if (score > best) {
            best = score;
            bestPhase = phase;
        }
    }
    const double mean = sum / double(phases);
    if (!(best > 0) || (best - mean) / best < minPhaseContrast) {
        return std::nullopt;
    }
    double phase = double(bestPhase);
    const double a = combScratch_[(bestPhase + phases - 1) % phases];
    const double b = combScratch_[(bestPhase + 1) % phases];
    const double curvature = a - 2 * best + b;
    if (std::abs(curvature) > 1e-9) {
        phase += std::clamp(0.5 * (a - b) / curvature, -0.5, 0.5);
    }
    ++phaseEstimates_;
    return newestTime - phase / hopRate;
}

// One phase result on the main thread: taken at once when the grid has none since its seed,
// else only when it lies far from the grid for several estimates in a row. A move never puts
// a beat within half an interval after one already counted.
void BeatTracker::alignGrid(double anchor, double interval) {
    double e = anchor - nextBeatTime_;
    e -= interval * std::round(e / interval);
    if (phaseLocked_) {
        if (std::abs(e) <= phaseJumpDistance * interval) {
            farPhaseEstimates_ = 0;
            return;
        }
        if (++farPhaseEstimates_ < phaseJumpEstimates) {
            return;
        }
    }
    phaseLocked_ = true;
    farPhaseEstimates_ = 0;
    double target = nextBeatTime_ + e;
    if (lastBeatTime_ > 0 && target - lastBeatTime_ < interval / 2) {
        target += interval;
    }
    nextBeatTime_ = target;
}

void BeatTracker::seedGridAt(double nextBeatTime) {
    nextBeatTime_ = nextBeatTime;
    gridStarted_ = true;
    phaseLocked_ = true;
    farPhaseEstimates_ = 0;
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
        phaseLocked_ = false;
        farPhaseEstimates_ = 0;
    }
    if (snapshot.phaseEstimates != seenPhaseEstimates_) {
        seenPhaseEstimates_ = snapshot.phaseEstimates;
        if (snapshot.beatAnchor > 0) {
            alignGrid(snapshot.beatAnchor, i);
        }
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
        lastBeatTime_ = step.beatTime = nextBeatTime_;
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
