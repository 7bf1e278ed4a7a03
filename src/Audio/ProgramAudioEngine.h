#pragma once

#include "Audio/AudioCaptureEngine.h"
#include "Audio/ProgramAudioBuffer.h"
#include "Concurrency/LockedState.h"
#include "Platform/Files/UserDefaults.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

// The stored program volume: the Double under "lumetra.audio.program.volume", else 0.8.
class ProgramAudioPreference {
public:
    static constexpr const char* volumeKey = "lumetra.audio.program.volume";
    static constexpr double defaultVolume = 0.8;

    explicit ProgramAudioPreference(UserDefaults& defaults = UserDefaults::shared())
        : defaults_(defaults) {}
    double volume() const;

private:
    UserDefaults& defaults_;
};

// Captures the program sound from the audio input: applies the operator's volume, meters it,
// plays it back on the monitor and hands every buffer to the owner's consumer. Independent of
// the beat engine. Main thread only, except the consumer calls (audio thread).
class ProgramAudioEngine final : public AudioCaptureEngine {
public:
    static constexpr double levelTickerHz = 15;
    static constexpr std::size_t tapFrames = 1024;
    // Enough for two consumers that each keep up to 32 pending buffers, and some in flight.
    static constexpr std::size_t bufferPoolSize = 80;

    // Called on the audio thread with the buffer after the gain and its capture time
    // (monotonic seconds). It must only hand the buffer on; it may keep it.
    using BufferConsumer = std::function<void(const ProgramAudioBuffer&, double captureTime)>;

    static std::shared_ptr<ProgramAudioEngine> create(double volume, MainQueue* queue = nullptr);
    ~ProgramAudioEngine() override;

    void stop() override;
    void restartCapture() override;
    void applyVolume(double volume);
    // Stores the volume under ProgramAudioPreference's key, then applies it.
    void setVolume(double volume, UserDefaults& defaults = UserDefaults::shared());

    double level() const { return level_; }
    float gain() const;
    // Set while capture runs; the format of every buffer given to the consumer.
    std::optional<AudioCaptureFormat> currentTapFormat() const { return currentTapFormat_; }
    // The sample rate of the buffers given to the consumer (0 before the first capture). Thread
    // safe: the consumer reads it on the audio thread.
    double tapSampleRate() const { return tapSampleRate_.load(std::memory_order_acquire); }
    // Thread safe; takes effect from the next buffer.
    void setBufferConsumer(BufferConsumer consumer);

    // Audio thread: the tap's path for one block of interleaved frames.
    void processTapBlock(const float* interleaved, std::size_t frames, int channels,
                         double captureTime);

    // The owner's wiring: each buffer first to the output recording, then to the stream.
    static BufferConsumer route(BufferConsumer recording, BufferConsumer stream);

private:
    ProgramAudioEngine(double volume, MainQueue& queue);

    std::shared_ptr<AudioCaptureGraph> makeDefaultCaptureGraph() override;
    void onPrepared(AudioCaptureGraph::PrepareResult result) override;
    void didStartCapture() override;
    void abandonCapture() override;
    void onStarted(const std::optional<std::string>& error);
    void stopGraph();
    void stopLevelTicker();

    struct Shared {
        float gain = 0;
        float latestLevel = 0;
    };

    double level_ = 0;
    std::optional<AudioCaptureFormat> currentTapFormat_;
    std::atomic<double> tapSampleRate_{0};
    LockedState<Shared> gainLock_;
    std::shared_ptr<const BufferConsumer> bufferConsumer_;  // atomic access
    std::shared_ptr<ProgramAudioBufferPool> pool_;          // replaced only while no tap runs
    TimerHandle levelTimer_;
};

}  // namespace lumetra
