#pragma once

#include "Platform/Audio/AudioCaptureGraph.h"

#include <span>
#include <vector>

namespace lumetra::testing {

// A capture graph that answers at once (or when told) and lets the test play the audio thread.
class FakeCaptureGraph final : public AudioCaptureGraph {
public:
    std::optional<AudioCaptureFormat> format = AudioCaptureFormat{2, 48000};
    // Set: prepare fails as it does when the sound server cannot be asked.
    std::optional<std::string> prepareError;
    std::optional<std::string> startError;
    bool answerPrepare = true;  // false: prepare keeps its completion in pendingPrepares
    bool answerStartAtOnce = true;

    int prepareCount = 0;
    int startCount = 0;
    int stopCount = 0;
    std::vector<AudioDevicePin> pins;
    std::size_t blockFrames = 0;
    float monitorVolume = -1;
    bool tapInstalled() const { return static_cast<bool>(tap); }

    void prepare(AudioDevicePin pin, PrepareCompletion completion) override {
        ++prepareCount;
        pins.push_back(pin);
        if (!answerPrepare) {
            pendingPrepares.push_back(std::move(completion));
            return;
        }
        if (prepareError) {
            completion(std::unexpected(*prepareError));
        } else {
            completion(format);
        }
    }
    void start(std::size_t frames, TapBlock block,
               std::function<void(std::optional<std::string>)> completion) override {
        ++startCount;
        blockFrames = frames;
        tap = std::move(block);
        pendingStart = std::move(completion);
        if (answerStartAtOnce) {
            answerStart();
        }
    }
    void answerStart() {
        if (pendingStart) {
            auto completion = std::exchange(pendingStart, {});
            completion(startError);
        }
    }
    void stop() override {
        ++stopCount;
        tap = {};
        pendingStart = {};
    }
    void setMonitorVolume(float volume) override { monitorVolume = volume; }
    void setConfigurationChangeHandler(std::function<void()> handler) override {
        configurationChanged = std::move(handler);
    }

    // Plays a mono signal into the tap as interleaved frames of `format->channels` channels,
    // in blocks of the size the engine asked for.
    void feed(std::span<const float> mono, double captureTime = 0) {
        const int channels = format ? format->channels : 1;
        interleaved.resize(mono.size() * std::size_t(channels));
        for (std::size_t i = 0; i < mono.size(); ++i) {
            for (int c = 0; c < channels; ++c) {
                interleaved[i * std::size_t(channels) + std::size_t(c)] = mono[i];
            }
        }
        const std::size_t block = blockFrames > 0 ? blockFrames : mono.size();
        for (std::size_t offset = 0; offset < mono.size() && tap; offset += block) {
            const std::size_t frames = std::min(block, mono.size() - offset);
            tap(interleaved.data() + offset * std::size_t(channels), frames, channels, captureTime);
        }
    }

    TapBlock tap;
    std::vector<PrepareCompletion> pendingPrepares;
    std::function<void(std::optional<std::string>)> pendingStart;
    std::function<void()> configurationChanged;
    std::vector<float> interleaved;
};

// The tempo clock's fields, as plain values.
}  // namespace lumetra::testing
