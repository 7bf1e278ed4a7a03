/*
 * Drives a capture start from the permission request through preparing the graph to a running
 * engine, or into a wait and another attempt. Every asynchronous step carries the generation it
 * was begun with and does nothing once that number has moved on, which is how stop and restart
 * cancel work in flight. Derived engines start the prepared graph and report back through
 * captureStarted or captureFailed. While an outage lasts the engine counts as starting, so a
 * further start call is ignored.
 */
#include "Audio/AudioCaptureEngine.h"

#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

AudioCaptureEngine::AudioCaptureEngine(MainQueue& queue, std::string logName)
    : queue_(queue), logName_(std::move(logName)) {
    // The answer comes inside the call, but start wraps the completion in onMain, so it is still
    // handled later from the queue.
    requestMicAccess = [](std::function<void(bool)> completion) { completion(true); };
}

// Both flags change under one announcement, and an unchanged pair announces nothing.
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
    // Equality means the stored state is out of date: granted while marked denied, or refused
    // while not marked. In the other two cases nothing is published.
    if (granted == permissionDenied_) {
        publishChange();
        permissionDenied_ = !granted;
    }
    if (!granted) {
        // A refusal ends the start without a retry; the next start call asks again.
        setStarting(false, isRunning_);
        return;
    }
    beginCapture(generation);
}

// The device override is called for simulated captures too. The graph is told to apply the device
// only when neither an override nor a substitute is in play.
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
        // A simulated start that reports false goes straight to idle, without counting as a
        // failure or being retried.
        setStarting(false, started);
        if (started) {
            didStartCapture();
        }
        return;
    }
    AudioCaptureGraph& graph = captureGraph();
    // Must precede the change of activeGraph_, since a derived engine may still have to stop the
    // earlier graph here.
    willPrepare();
    activeGraph_ = &graph;
    observeConfigurationChanges(graph);
    // A query or stream cut off by a server crash may never answer.
    startTimer_ = afterDelay(startTimeout, generation, [](AudioCaptureEngine& engine) {
        if (engine.isStarting_) {
            engine.captureFailed(fmt::format("no answer within {} s", startTimeout));
        }
    });
    graph.prepare(pin, onMain<AudioCaptureEngine>(
                           generation, [](AudioCaptureEngine& engine, const auto& result) {
                               engine.onPrepared(result);
                           }));
}

TimerHandle AudioCaptureEngine::afterDelay(double seconds, unsigned long generation,
                                           std::function<void(AudioCaptureEngine&)> body) {
    std::weak_ptr<AudioCaptureEngine> weak = weak_from_this();
    return queue_.scheduleOnce(seconds, [weak, generation, body = std::move(body)] {
        if (auto engine = weak.lock(); engine && engine->isCurrent(generation)) {
            body(*engine);
        }
    });
}

std::optional<AudioCaptureFormat> AudioCaptureEngine::preparedFormat(
    const AudioCaptureGraph::PrepareResult& result) {
    if (!result) {
        captureFailed(result.error());
        return std::nullopt;
    }
    const std::optional<AudioCaptureFormat>& format = *result;
    // An absent format and one with zero channels or a zero rate are both taken as no input.
    if (format && format->channels > 0 && format->sampleRate > 0) {
        return format;
    }
    // During an outage a missing input counts as one more failure, so the engine keeps trying
    // instead of going idle.
    if (failedAttempts_ > 0) {
        captureFailed("no audio input yet");
        return std::nullopt;
    }
    // Without this the time-out would stay pending after the start has ended.
    startTimer_.cancel();
    abandonCapture();
    setStarting(false, false);  // no input: idle, silently
    return std::nullopt;
}

void AudioCaptureEngine::captureFailed(const std::string& reason) {
    startTimer_.cancel();
    abandonCapture();
    if (failedAttempts_ == 0) {
        Log::audio.error("{}: engine start failed: {}", logName_, reason);
    } else {
        Log::audio.debug("{}: engine start failed again: {}", logName_, reason);
    }
    ++failedAttempts_;
    if (startFailure_ != reason) {
        publishChange();
        startFailure_ = reason;
    }
    // Staying in the starting state through the wait lets stop see that there is something to
    // cancel.
    setStarting(true, false);
    // The count was raised above, so the first failure waits 0.5 s, then 1, 2, 4 and 8 s, where it
    // stays. The inner limit keeps the exponent small in a long outage.
    const double delay =
        std::min(firstRetryDelay * std::exp2(std::min(failedAttempts_ - 1, 16)), maxRetryDelay);
    // A new generation per attempt, so that an answer of the one before is dropped.
    retryTimer_ = afterDelay(delay, startGeneration_, [](AudioCaptureEngine& engine) {
        engine.beginCapture(engine.nextGeneration());
    });
}

void AudioCaptureEngine::captureStarted() {
    startTimer_.cancel();
    if (failedAttempts_ > 0) {
        Log::audio.notice("{}: capture runs again after {} failed start{}", logName_,
                          failedAttempts_, failedAttempts_ == 1 ? "" : "s");
        // Cleared after the log line has used it; the next outage then begins with the shortest
        // wait and an error entry.
        failedAttempts_ = 0;
    }
    if (startFailure_) {
        publishChange();
        startFailure_.reset();
    }
    setStarting(false, true);
}

// Also forgets the failure count, so a later start without an input goes idle instead of retrying.
void AudioCaptureEngine::cancelRetries() {
    retryTimer_.cancel();
    startTimer_.cancel();
    failedAttempts_ = 0;
    if (startFailure_) {
        publishChange();
        startFailure_.reset();
    }
}

void AudioCaptureEngine::observeConfigurationChanges(AudioCaptureGraph& graph) {
    std::weak_ptr<AudioCaptureEngine> weak = weak_from_this();
    graph.setConfigurationChangeHandler([weak, queue = &queue_] {
        queue->post(weak, [](AudioCaptureEngine& engine) {
            // Checked when the posted call runs, not when the change is reported. In a burst of
            // changes the first restart leaves the engine starting, and those handled before it
            // runs again are dropped.
            if (engine.isRunning_ && !engine.isStarting_) {
                engine.restartCapture();
            }
        });
    });
}

}  // namespace lumetra
