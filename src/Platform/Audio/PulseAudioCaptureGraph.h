#pragma once

#include "Platform/Audio/AudioCaptureGraph.h"

#include <memory>
#include <string>

namespace lumetra {

struct PulseAudioCaptureOptions {
    std::string applicationName = "Lumetra";
    // Plays the captured input back on the default output at the monitor volume.
    bool monitor = false;
};

// Capture from a PulseAudio source on a connection of the graph's own: a record stream of
// 32-bit floats at the source's rate and channels, delivered from the loop's thread in blocks.
std::shared_ptr<AudioCaptureGraph> makePulseAudioCaptureGraph(PulseAudioCaptureOptions options);
inline std::shared_ptr<AudioCaptureGraph> makePulseAudioCaptureGraph(std::string applicationName) {
    return makePulseAudioCaptureGraph(PulseAudioCaptureOptions{std::move(applicationName), false});
}

}  // namespace lumetra
