/*
 * Runs program audio from capture to consumer. Once a graph is prepared, onPrepared sizes the pool
 * and starts the tap; processTapBlock then scales each block on the audio thread, measures it and
 * passes a pooled copy to the consumer. Gain and latest level cross threads under gainLock_, and
 * the consumer through an atomically swapped pointer. On the main thread a repeating timer turns
 * the latest level into the published one, until stop or restartCapture cancels it.
 */
#include "Audio/ProgramAudioEngine.h"

#include "Platform/Audio/PulseAudioCaptureGraph.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

double ProgramAudioPreference::volume() const {
    if (!defaults_.contains(volumeKey)) {
        return defaultVolume;
    }
    // A stored value that yields no double falls back to the default as well.
    return defaults_.doubleValue(volumeKey).value_or(defaultVolume);
}

std::shared_ptr<ProgramAudioEngine> ProgramAudioEngine::create(double volume, MainQueue* queue) {
    return std::shared_ptr<ProgramAudioEngine>(
        new ProgramAudioEngine(volume, queue != nullptr ? *queue : MainQueue::shared()));
}

ProgramAudioEngine::ProgramAudioEngine(double volume, MainQueue& queue)
    : AudioCaptureEngine(queue, "program audio") {
    gainLock_.withLock([&](Shared& shared) {
        // A volume that is not finite becomes silence; a finite one is clamped, so 1.5 gives a
        // gain of 1.
        shared.gain = float(std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0);
    });
}

ProgramAudioEngine::~ProgramAudioEngine() {
    // The tap refers to this engine: it must be gone before the engine is.
    if (activeGraph() != nullptr) {
        activeGraph()->stop();
    }
}

float ProgramAudioEngine::gain() const {
    return gainLock_.withLock([](const Shared& shared) { return shared.gain; });
}

void ProgramAudioEngine::setVolume(double volume, UserDefaults& defaults) {
    // The value is stored as given; only the applied gain is clamped.
    defaults.setDouble(ProgramAudioPreference::volumeKey, volume);
    applyVolume(volume);
}

void ProgramAudioEngine::applyVolume(double volume) {
    const float gain = float(std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0));
    gainLock_.withLock([&](Shared& shared) { shared.gain = gain; });
    if (activeGraph() != nullptr) {
        activeGraph()->setMonitorVolume(gain);
    }
}

void ProgramAudioEngine::setBufferConsumer(BufferConsumer consumer) {
    std::shared_ptr<const BufferConsumer> next;
    if (consumer) {
        next = std::make_shared<const BufferConsumer>(std::move(consumer));
    }
    // An empty consumer is stored as a null pointer, which processTapBlock takes as nobody
    // listening.
    std::atomic_store(&bufferConsumer_, std::move(next));
}

ProgramAudioEngine::BufferConsumer ProgramAudioEngine::route(BufferConsumer recording,
                                                             BufferConsumer stream) {
    // Either target may be empty and is then skipped. Both run one after the other on the calling
    // thread, so a slow recording delays the stream.
    return [recording = std::move(recording), stream = std::move(stream)](
               const ProgramAudioBuffer& buffer, double captureTime) {
        if (recording) {
            recording(buffer, captureTime);
        }
        if (stream) {
            stream(buffer, captureTime);
        }
    };
}

std::shared_ptr<AudioCaptureGraph> ProgramAudioEngine::makeDefaultCaptureGraph() {
    return makePulseAudioCaptureGraph(
        PulseAudioCaptureOptions{.applicationName = "Lumetra program audio", .monitor = true});
}

void ProgramAudioEngine::onPrepared(AudioCaptureGraph::PrepareResult result) {
    // Without a format nothing is started, and the previous pool and sample rate stay as they
    // were.
    const auto format = preparedFormat(result);
    if (!format) {
        return;
    }
    currentTapFormat_ = format;
    // Rate and pool are set before start, because the tap may call processTapBlock, and through it
    // the consumer, as soon as it runs.
    tapSampleRate_.store(format->sampleRate, std::memory_order_release);
    // Made here, while no tap runs; buffers still held from before keep their old pool.
    pool_ = ProgramAudioBufferPool::make(bufferPoolSize, tapFrames, format->channels);
    activeGraph()->setMonitorVolume(gain());
    activeGraph()->start(
        tapFrames,
        [this](const float* samples, std::size_t frames, int channels, double time) {
            processTapBlock(samples, frames, channels, time);
        },
        onMain<ProgramAudioEngine>(startGeneration(), [](ProgramAudioEngine& engine, auto error) {
            engine.onStarted(error);
        }));
}

void ProgramAudioEngine::onStarted(const std::optional<std::string>& error) {
    if (error) {
        captureFailed(*error);
        return;
    }
    captureStarted();
    didStartCapture();
}

void ProgramAudioEngine::abandonCapture() {
    stopGraph();
    currentTapFormat_.reset();
}

void ProgramAudioEngine::stopGraph() {
    // With captureStartOverride set the graph is left alone here; the destructor stops it
    // regardless.
    if (!captureStartOverride && activeGraph() != nullptr) {
        activeGraph()->stop();
    }
}

void ProgramAudioEngine::stop() {
    if (!isStarting() && !isRunning()) {
        return;
    }
    nextGeneration();
    cancelRetries();
    setStarting(false, isRunning());
    // A capture still being prepared or started is cancelled with the rest.
    stopGraph();
    if (!isRunning()) {
        currentTapFormat_.reset();
        return;
    }
    setStarting(false, false);
    currentTapFormat_.reset();
    stopLevelTicker();
}

// The starting flag stays true throughout, while the running flag drops only after stopGraph has
// returned. The generation taken at the top is the one given to beginCapture. Gain and consumer
// carry over.
void ProgramAudioEngine::restartCapture() {
    const auto generation = nextGeneration();
    cancelRetries();
    setStarting(true, isRunning());
    stopGraph();
    setStarting(true, false);
    stopLevelTicker();
    beginCapture(generation);
}

void ProgramAudioEngine::processTapBlock(const float* interleaved, std::size_t frames, int channels,
                                         double captureTime) {
    if (interleaved == nullptr || frames == 0 || channels <= 0) {
        return;
    }
    // Read once, so the whole block gets one gain and the lock is not taken per sample.
    const float gain = gainLock_.withLock([](const Shared& shared) { return shared.gain; });
    const std::size_t count = frames * std::size_t(channels);
    ProgramAudioBuffer buffer;
    // A block with another channel count, or with more frames than a slot holds, gets no buffer:
    // it still feeds the meter but reaches no consumer.
    if (pool_ && pool_->channels() == channels) {
        buffer = pool_->acquire(frames);
    }
    // The meter: each channel's rms after the gain, averaged over the channels.
    double sum = 0;
    std::span<float> out = buffer.samples();
    // Steps through one channel at a time: with two channels, c = 1 visits samples 1, 3, 5. At
    // gain 0.5, a steady 0.4 on the left and silence on the right give 0.2 and 0, so the level is
    // 0.1.
    for (int c = 0; c < channels; ++c) {
        double squares = 0;
        for (std::size_t i = std::size_t(c); i < count; i += std::size_t(channels)) {
            const float value = interleaved[i] * gain;
            squares += double(value) * value;
            if (!out.empty()) {
                out[i] = value;
            }
        }
        sum += std::sqrt(squares / double(frames));
    }
    const auto level = float(sum / channels);
    gainLock_.withLock([&](Shared& shared) { shared.latestLevel = level; });
    if (!buffer) {
        return;  // every buffer is still held downstream: this one is dropped
    }
    // The loaded pointer keeps this consumer alive until the call returns, even if
    // setBufferConsumer replaces it meanwhile.
    if (auto consumer = std::atomic_load(&bufferConsumer_)) {
        (*consumer)(buffer, captureTime);
    }
}

void ProgramAudioEngine::didStartCapture() {
    levelTimer_ = queue_.scheduleRepeating(
        1.0 / levelTickerHz, weakSelf<ProgramAudioEngine>(), [](ProgramAudioEngine& engine) {
            const float latest =
                engine.gainLock_.withLock([](const Shared& shared) { return shared.latestLevel; });
            // Scaled for display: a level of 0.1 shows as 0.4, and 0.25 or more shows as full.
            const double value = std::min(4.0 * latest, 1.0);
            // Changes of 0.01 or less are not published, which spares observers small flicker. The
            // notice goes out before level_ is written.
            if (std::abs(value - engine.level_) > 0.01) {
                engine.publishChange();
                engine.level_ = value;
            }
        });
}

void ProgramAudioEngine::stopLevelTicker() {
    // The timer is cancelled first so that no later tick raises the level again after it is
    // zeroed.
    levelTimer_.cancel();
    if (level_ != 0) {
        publishChange();
        level_ = 0;
    }
}

}  // namespace lumetra
