#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace lumetra::testing {

// Drum patterns of the kind played at shows, rendered in memory with their true beat times.
struct DrumPattern {
    enum class Groove {
        fourOnTheFloor,  // kick on every beat, snare on two and four, closed hats on the eighths
        offBeatHats,     // kick on every beat, clap on two and four, open hats on the off-beats
        backBeat,        // kick on one and three, snare on two and four, closed hats on the eighths
        kickAndHat,      // kick on every beat, a quiet closed hat on the off-beats, nothing else
    };
    Groove groove = Groove::fourOnTheFloor;
    double bpm = 120;
    double firstBeat = 0;  // seconds into the file of the first beat
    double seconds = 16;
    double jitter = 0;  // each hit up to this many seconds off the grid, either way
    bool pad = false;   // a sustained chord under the drums, changing every two bars
    double noise = 0;   // amplitude of white noise under everything
    // Drums rest for beats in [breakFrom, breakTo) seconds; the pad and noise go on.
    double breakFrom = 0;
    double breakTo = 0;
    // Before this time only the off-beat hats play, as an intro.
    double drumsFrom = 0;
    // A sustained sine bass of this amplitude, ducked to silence under each kick and swelling
    // back to full level on a squared ramp over pumpRecovery seconds (sidechain pumping).
    double pumpingBass = 0;
    double pumpRecovery = 0.18;
    double bassHz = 55;
    // When not empty, the bass plays these notes instead of bassHz, one a bar, in turn.
    std::vector<double> bassLine;
    double sampleRate = 48000;

    double interval() const { return 60 / bpm; }

    // The beats of the song, through breaks and intros alike.
    std::vector<double> beats() const {
        std::vector<double> times;
        for (double t = firstBeat; t < seconds; t += interval()) {
            times.push_back(t);
        }
        return times;
    }

    std::vector<float> render() const;
};

namespace drums {

// Deterministic noise and jitter: the same pattern renders the same samples everywhere.
struct Noise {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double next() {  // -1 to 1
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(std::uint32_t(state >> 32)) / 2147483648.0 - 1;
    }
};

inline void addKick(std::vector<float>& out, double t0, double rate, double gain) {
    const auto start = std::ptrdiff_t(std::lround(t0 * rate));
    double phase = 0;
    for (std::size_t i = 0; i < std::size_t(0.35 * rate); ++i) {
        const double t = double(i) / rate;
        const double frequency = 50 + 90 * std::exp(-t / 0.03);  // the pitch drop of a kick
        phase += 2 * std::numbers::pi * frequency / rate;
        const double attack = std::min(t / 0.001, 1.0);
        const auto at = start + std::ptrdiff_t(i);
        if (at >= 0 && std::size_t(at) < out.size()) {
            out[std::size_t(at)] += float(gain * attack * std::exp(-t / 0.16) * std::sin(phase));
        }
    }
}

// Noise through a first difference: energy mostly above a few kHz.
inline void addNoiseHit(std::vector<float>& out, double t0, double rate, double gain, double decay,
                        double tone, Noise& noise) {
    const auto start = std::ptrdiff_t(std::lround(t0 * rate));
    double previous = 0;
    for (std::size_t i = 0; i < std::size_t(decay * 6 * rate); ++i) {
        const double t = double(i) / rate;
        const double white = noise.next();
        const double bright = white - previous;
        previous = white;
        double sample = gain * std::exp(-t / decay) * bright;
        if (tone > 0) {  // the drum's body
            sample += gain * 0.8 * std::exp(-t / 0.06) * std::sin(2 * std::numbers::pi * tone * t);
        }
        const auto at = start + std::ptrdiff_t(i);
        if (at >= 0 && std::size_t(at) < out.size()) {
            out[std::size_t(at)] += float(sample);
        }
    }
}

}  // namespace drums

inline std::vector<float> DrumPattern::render() const {
    const double rate = sampleRate;
    std::vector<float> out(std::size_t(seconds * rate), 0.0f);
    drums::Noise noiseSource;
    drums::Noise jitterSource{0x2545F4914F6CDD1Dull};
    const double beat = interval();
    auto off = [&] { return jitter * jitterSource.next(); };
    auto resting = [&](double t) { return t >= breakFrom && t < breakTo; };

    int index = 0;
    for (double t = firstBeat; t < seconds; t += beat, ++index) {
        const bool twoOrFour = index % 2 == 1;
        const double offBeat = t + beat / 2;
        if (!resting(offBeat)) {
            switch (groove) {
                case Groove::offBeatHats:  // open, but mixed under the kick
                    drums::addNoiseHit(out, offBeat + off(), rate, 0.12, 0.05, 0, noiseSource);
                    break;
                case Groove::kickAndHat:
                    drums::addNoiseHit(out, offBeat + off(), rate, 0.1, 0.02, 0, noiseSource);
                    break;
                case Groove::fourOnTheFloor:
                case Groove::backBeat:
                    if (offBeat >= drumsFrom) {
                        drums::addNoiseHit(out, offBeat + off(), rate, 0.3, 0.02, 0, noiseSource);
                    } else {  // the intro's hats
                        drums::addNoiseHit(out, offBeat + off(), rate, 0.5, 0.06, 0, noiseSource);
                    }
                    break;
            }
        }
        if (resting(t) || t < drumsFrom) {
            continue;
        }
        const bool kick = groove != Groove::backBeat || !twoOrFour;
        if (kick) {
            drums::addKick(out, t + off(), rate, 0.8);
        }
        if (twoOrFour && groove != Groove::kickAndHat) {
            drums::addNoiseHit(out, t + off(), rate, 0.45, 0.07,
                               groove == Groove::offBeatHats ? 0 : 185, noiseSource);
        }
        if (groove == Groove::fourOnTheFloor || groove == Groove::backBeat) {
            drums::addNoiseHit(out, t + off(), rate, 0.3, 0.02, 0, noiseSource);
        }
    }

    if (pad) {
        // Three chords, two bars each, with a soft attack at each change.
        const double chords[3][3] = {
            {220, 277.18, 329.63}, {196, 246.94, 293.66}, {174.61, 220, 261.63}};
        const double bar = 4 * beat;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / rate;
            const double sinceStart = t - firstBeat;
            const auto chord = std::size_t(std::max(sinceStart, 0.0) / (2 * bar)) % 3;
            const double intoChord = std::fmod(std::max(sinceStart, 0.0), 2 * bar);
            const double envelope = 0.06 * std::min(intoChord / 0.3, 1.0);
            double sample = 0;
            for (double f : chords[chord]) {
                sample += std::sin(2 * std::numbers::pi * f * t);
            }
            out[i] += float(envelope * sample);
        }
    }
    if (pumpingBass > 0) {
        double phase = 0;  // kept across note changes, as an oscillator's would be
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / rate;
            double level = 1;
            if (t >= firstBeat && t >= drumsFrom && !resting(t)) {
                const auto beatIndex = std::floor((t - firstBeat) / beat);
                const bool kicked = groove != Groove::backBeat || std::fmod(beatIndex, 2) == 0;
                const double since = t - (firstBeat + beatIndex * beat);
                if (kicked) {
                    const double ramp = std::min(since / pumpRecovery, 1.0);
                    level = ramp * ramp;
                }
            }
            double hz = bassHz;
            if (!bassLine.empty()) {
                const auto bar = std::size_t(std::max(t - firstBeat, 0.0) / (4 * beat));
                hz = bassLine[bar % bassLine.size()];
            }
            out[i] += float(pumpingBass * level * std::sin(phase));
            phase = std::fmod(phase + 2 * std::numbers::pi * hz / rate, 2 * std::numbers::pi);
        }
    }
    if (noise > 0) {
        for (float& sample : out) {
            sample += float(noise * noiseSource.next());
        }
    }
    return out;
}

// Beat F-measure: a reported beat is a hit when it lies within tolerance of a true beat not
// yet matched; F = 2PR / (P + R).
struct BeatScore {
    double fMeasure = 0;
    double meanOffset = 0;    // seconds, reported minus true, over the hits
    double medianOffset = 0;  // the same, the median
    int hits = 0;
};

inline BeatScore scoreBeats(std::span<const double> reported, std::span<const double> truth,
                            double tolerance = 0.07) {
    std::vector<bool> matched(truth.size(), false);
    BeatScore score;
    std::vector<double> offsets;
    for (double beat : reported) {
        std::ptrdiff_t best = -1;
        for (std::size_t j = 0; j < truth.size(); ++j) {
            const double distance = std::abs(beat - truth[j]);
            if (!matched[j] && distance <= tolerance &&
                (best < 0 || distance < std::abs(beat - truth[std::size_t(best)]))) {
                best = std::ptrdiff_t(j);
            }
        }
        if (best >= 0) {
            matched[std::size_t(best)] = true;
            ++score.hits;
            offsets.push_back(beat - truth[std::size_t(best)]);
        }
    }
    if (score.hits > 0) {
        const double precision = double(score.hits) / double(reported.size());
        const double recall = double(score.hits) / double(truth.size());
        score.fMeasure = 2 * precision * recall / (precision + recall);
        double sum = 0;
        for (double offset : offsets) {
            sum += offset;
        }
        score.meanOffset = sum / score.hits;
        std::ranges::sort(offsets);
        const std::size_t middle = offsets.size() / 2;
        score.medianOffset =
            offsets.size() % 2 == 1 ? offsets[middle] : (offsets[middle - 1] + offsets[middle]) / 2;
    }
    return score;
}

}  // namespace lumetra::testing
