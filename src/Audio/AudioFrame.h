#pragma once

namespace lumetra {

// One analysis window's summary of the audio input. Every field lies in 0 to 1 whatever the
// input gain: the level and bands are relative to their own recent peaks.
struct AudioFrame {
    double level = 0;  // loudness of the window
    double low = 0;    // 20 to 250 Hz
    double mid = 0;    // 250 to 2000 Hz
    double high = 0;   // 2000 to 16000 Hz
    double onset = 0;  // jumps on a detected onset, then decays

    friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

}  // namespace lumetra
