/*
 * Measures one audio window at a time: the samples are windowed and transformed, and the bin
 * magnitudes yield three band strengths and the flux, the summed rise since the previous window.
 * Decaying peak envelopes turn level and bands into relative values, and a slow average of the
 * flux is the floor an onset must exceed. Envelopes, floor and last spectrum carry over between
 * calls, so windows must arrive in order.
 */
#include "Audio/AudioAnalyzer.h"

#include "Render/FrameTime.h"

#include "Audio/AudioVector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra {

namespace {

constexpr double magnitudeScale = 0.001236155063291139;  // 1 / 808.96

double sumOfSquares(std::span<const float> values, AudioAnalyzer::BinRange range) {
    double sum = 0;
    for (std::size_t k = range.first; k < range.end; ++k) {
        sum += double(values[k]) * values[k];
    }
    return sum;
}

}  // namespace

double limitedAudioStep(double dt) {
    // Tested before the clamp, which would let a NaN through because comparisons with NaN are
    // false.
    if (!std::isfinite(dt)) {
        return 1.0 / 60.0;
    }
    return std::clamp(dt, 0.0, 0.25);
}

AudioAnalyzer::AudioAnalyzer() {
    // Blackman, the full (non-periodic-trimmed) form over 1024 points.
    for (std::size_t n = 0; n < size; ++n) {
        const double x = 2 * std::numbers::pi * double(n) / double(size);
        window_[n] = float(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x));
    }
}

void AudioAnalyzer::reset() {
    levelEnv_ = lowEnv_ = midEnv_ = highEnv_ = 0.001;
    fluxFloor_ = 0;
    onsetValue_ = 0;
    // With a zeroed spectrum, the next window's whole magnitude sum counts as flux.
    previous_.fill(0);
}

// Bin 0 is left out, and for half of at least 2 the range holds one bin or more within the
// spectrum. At 48 kHz a bin is 46.875 Hz wide, so 20 to 250 Hz gives first 1 and end 6, and 250 to
// 2000 Hz gives 6 and 43.
AudioAnalyzer::BinRange AudioAnalyzer::band(double lo, double hi, double binHz, std::size_t half) {
    const auto maxFirst = double(half) - 1;
    const auto first = std::size_t(std::clamp(std::ceil(lo / binHz), 1.0, std::max(maxFirst, 1.0)));
    const auto end =
        std::min(std::max(double(first) + 1, std::floor(hi / binHz) + 1), double(half));
    return {first, std::size_t(end)};
}

AudioFrame AudioAnalyzer::analyze(std::span<const float> samples, double sampleRate, double dt) {
    if (!fft_.isValid() || samples.size() < size || !(sampleRate > 0)) {
        return {};
    }
    samples = samples.first(size);

    const double rms = applyWindow(samples, window_, windowed_);
    fft_.magnitudes(windowed_, magnitudes_);

    const double binHz = sampleRate / double(size);
    const BinRange lowBand = band(20, 250, binHz, half);
    const BinRange midBand = band(250, 2000, binHz, half);
    const BinRange highBand = band(2000, 16000, binHz, half);

    double flux = 0;
    for (std::size_t k = 1; k < half; ++k) {
        flux += std::max(magnitudes_[k] - previous_[k], 0.0f);
        previous_[k] = magnitudes_[k];
    }
    const double lowSq = sumOfSquares(magnitudes_, lowBand);
    const double midSq = sumOfSquares(magnitudes_, midBand);
    const double highSq = sumOfSquares(magnitudes_, highBand);

    flux *= magnitudeScale;
    updateIfFinite(fluxFloor_, fluxFloor_ + FrameTime::emaAlphaForInterval(0.04, 512.0 / 48000.0,
                                                                           limitedAudioStep(dt)) *
                                                (flux - fluxFloor_));
    double rawOnset = 0;
    // With a floor of 0.01 the threshold is 0.02; a flux of 0.025 passes it and gives 0.015 / 0.03
    // = 0.5.
    if (std::isfinite(flux) && flux > 1.6 * fluxFloor_ + 0.004) {
        rawOnset = std::min((flux - fluxFloor_) / (fluxFloor_ + 0.02), 1.0);
    }

    const double d = limitedAudioStep(dt);
    updateIfFinite(onsetValue_, std::max(rawOnset, onsetValue_ * std::exp(-d / 0.12)));
    const double peakDecay = std::exp(-d / 0.3);
    updateIfFinite(levelEnv_, std::max(std::max(levelEnv_ * peakDecay, rms), 0.001));
    const double level = std::isfinite(rms) ? rms / levelEnv_ : 0;
    // A band's envelope stays at or above a tenth of the level envelope, so faint noise in an
    // empty band is not scaled up to 1.
    const double bandFloor = std::max(levelEnv_ * 0.1, 0.001);

    auto bandValue = [&](double sumSq, double& envelope) {
        const double raw = std::sqrt(sumSq) * magnitudeScale;
        updateIfFinite(envelope, std::max(std::max(envelope * peakDecay, raw), bandFloor));
        return std::isfinite(raw) ? std::min(raw / envelope, 1.0) : 0.0;
    };
    AudioFrame frame;
    frame.level = std::min(level, 1.0);
    frame.low = bandValue(lowSq, lowEnv_);
    frame.mid = bandValue(midSq, midEnv_);
    frame.high = bandValue(highSq, highEnv_);
    frame.onset = onsetValue_;
    return frame;
}

}  // namespace lumetra
