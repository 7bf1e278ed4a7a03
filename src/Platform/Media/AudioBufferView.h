#pragma once

#include <cstddef>
#include <span>

namespace lumetra {

// Sample formats that audio buffers arrive in. The encoders take all but float64.
enum class AudioSampleFormat { float32, int16, int32, float64 };

// A view of one buffer of PCM audio, owning nothing: either interleaved (channels samples per
// frame at interleaved) or planar (one plane per channel). Program audio buffers map onto it
// without a copy.
struct AudioBufferView {
    double sampleRate = 0;
    int channels = 0;
    std::size_t frames = 0;
    AudioSampleFormat format = AudioSampleFormat::float32;
    const void* interleaved = nullptr;
    std::span<const void* const> planes;

    bool isInterleaved() const { return interleaved != nullptr; }
    bool hasData() const {
        return isInterleaved() || (channels > 0 && planes.size() >= std::size_t(channels));
    }
};

}  // namespace lumetra
