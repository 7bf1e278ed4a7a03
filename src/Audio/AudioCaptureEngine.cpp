#include "Audio/AudioCaptureEngine.h"

namespace lumetra {

AudioCaptureEngine::AudioCaptureEngine(MainQueue& queue) : queue_(queue) {
    requestMicAccess = [](std::function<void(bool)> completion) { completion(true); };
}

void AudioCaptureEngine::setStarting(bool starting, bool running) {
    if (starting != isStarting_ || running != isRunning_) {
        publishChange();
        isStarting_ = starting;
        isRunning_ = running;
    }
}

void AudioCaptureEngine::start() {
    if (isStarting_ || isRunning_) {
        return;
    }
    setStarting(true, false);
    const auto generation = nextGeneration();
    requestMicAccess(onMain<AudioCaptureEngine>(
        generation, [generation](AudioCaptureEngine& engine, bool granted) {
            engine.onPermissionAnswer(granted, generation);
        }));
}

void AudioCaptureEngine::onPermissionAnswer(bool granted, unsigned long generation) {
    if (granted == permissionDenied_) {
        publishChange();
        permissionDenied_ = !granted;
    }
    if (!granted) {
        setStarting(false, isRunning_);
        return;
    }
    beginCapture(generation);
}

AudioDevicePin AudioCaptureEngine::pinDevice(bool graphSubstituted) {
    AudioDevicePin pin{.apply = false, .uid = currentDeviceUID};
    if (deviceApplyOverride) {
        deviceApplyOverride(currentDeviceUID);
    } else if (!captureStartOverride && !graphSubstituted) {
        pin.apply = true;
    }
    return pin;
}

AudioCaptureGraph& AudioCaptureEngine::captureGraph() {
    if (captureGraphOverride) {
        return *captureGraphOverride;
    }
    if (!defaultCaptureGraph_) {
        defaultCaptureGraph_ = makeDefaultCaptureGraph();
    }
    return *defaultCaptureGraph_;
}

void AudioCaptureEngine::beginCapture(unsigned long generation) {
    if (!isCurrent(generation)) {
        return;
    }
    const AudioDevicePin pin = pinDevice(captureGraphOverride != nullptr);
    if (captureStartOverride) {
        const bool started = captureStartOverride();
        setStarting(false, started);
        if (started) {
            didStartCapture();
        }
        return;
    }
    AudioCaptureGraph& graph = captureGraph();
    willPrepare();
    activeGraph_ = &graph;
    observeConfigurationChanges(graph);
    graph.prepare(
        pin, onMain<AudioCaptureEngine>(generation, [](AudioCaptureEngine& engine, auto format) {
            engine.onPrepared(format);
        }));
}

void AudioCaptureEngine::observeConfigurationChanges(AudioCaptureGraph& graph) {
    std::weak_ptr<AudioCaptureEngine> weak = weak_from_this();
    graph.setConfigurationChangeHandler([weak, queue = &queue_] {
        queue->post(weak, [](AudioCaptureEngine& engine) {
            if (engine.isRunning_ && !engine.isStarting_) {
                engine.restartCapture();
            }
        });
    });
}

}  // namespace lumetra
