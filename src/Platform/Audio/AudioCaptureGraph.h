#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// The input format of a capture: interleaved 32-bit float samples.
struct AudioCaptureFormat {
    int channels = 0;
    double sampleRate = 0;
    friend bool operator==(const AudioCaptureFormat&, const AudioCaptureFormat&) = default;
};

// Which input a capture uses. apply false leaves the choice to the sound server; otherwise the
// device of uid is pinned, or the system default input when uid is none or not present.
struct AudioDevicePin {
    bool apply = true;
    std::optional<std::string> uid;
};

// The seam through which both audio engines capture. Every completion may arrive on any thread
// and is called exactly once unless stop() comes first. Methods are called on the main thread.
class AudioCaptureGraph {
public:
    // Audio thread: interleaved frames (at most the block size asked for) and their capture
    // time in monotonic seconds. Must not block nor allocate.
    using TapBlock = std::function<void(const float* interleaved, std::size_t frames, int channels,
                                        double captureTime)>;

    // What prepare found: the input's format, none when there is no input to capture, or why the
    // sound server could not be asked (the engine tries again later).
    using PrepareResult = std::expected<std::optional<AudioCaptureFormat>, std::string>;
    using PrepareCompletion = std::function<void(PrepareResult)>;

    virtual ~AudioCaptureGraph() = default;

    // Chooses the input and reads its format.
    virtual void prepare(AudioDevicePin pin, PrepareCompletion completion) = 0;
    // Installs the tap and starts capture with the prepared format; the completion carries the
    // error's description when the start failed.
    virtual void start(std::size_t blockFrames, TapBlock tap,
                       std::function<void(std::optional<std::string> error)> completion) = 0;
    // Removes the tap and stops capture: once it returns the tap is never called again and no
    // pending completion arrives.
    virtual void stop() = 0;
    // The output volume, 0 to 1, of the monitor that plays the input back; graphs without a
    // monitor ignore it.
    virtual void setMonitorVolume(float) {}
    // Called on any thread when the running capture's device or format changed under it.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

// The beat engine's name for the same seam.
using BeatCaptureGraph = AudioCaptureGraph;

}  // namespace lumetra
