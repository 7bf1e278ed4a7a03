#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace lumetra::testing {

// A click track: a short decaying noise-free burst (a 2 kHz tone and a low thump) at every beat.
// offBeatGain above 0 adds a softer click halfway between the beats, as eighth notes would.
inline std::vector<float> clickTrack(double bpm, double seconds, double sampleRate = 48000,
                                     double offBeatGain = 0, double firstClick = 0.25) {
    std::vector<float> samples(std::size_t(seconds * sampleRate), 0.0f);
    const double interval = 60.0 / bpm;
    const auto clickLength = std::size_t(0.03 * sampleRate);
    auto click = [&](double t, double gain) {
        const auto start = std::size_t(t * sampleRate);
        for (std::size_t i = 0; i < clickLength && start + i < samples.size(); ++i) {
            const double x = double(i) / sampleRate;
            const double envelope = gain * std::exp(-x / 0.006);
            samples[start + i] = float(envelope * (0.6 * std::sin(2 * std::numbers::pi * 2000 * x) +
                                                   0.3 * std::sin(2 * std::numbers::pi * 90 * x)));
        }
    };
    for (double t = firstClick; t < seconds; t += interval) {
        click(t, 1);
        if (offBeatGain > 0) {
            click(t + interval / 2, offBeatGain);
        }
    }
    return samples;
}

inline std::vector<float> sine(double frequency, double amplitude, double seconds,
                               double sampleRate = 48000) {
    std::vector<float> samples(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    }
    return samples;
}

}  // namespace lumetra::testing
