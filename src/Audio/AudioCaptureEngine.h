#pragma once

#include "Platform/Audio/AudioCaptureGraph.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

// What both audio engines share of starting: the permission step, the start generation that
// drops a late answer or capture start, the replaceable collaborators, the restart on a
// configuration change, and the retries while capture should run but cannot start (the sound
// server is gone, or the start never answers): the engine stays starting and tries again after
// 0.5 s, then after twice the last wait, at most 8 s; the first failure of such an outage and
// its end are logged, the attempts between at debug level. Main thread only.
class AudioCaptureEngine : public ObservableObject,
                           public std::enable_shared_from_this<AudioCaptureEngine> {
public:
    static constexpr double firstRetryDelay = 0.5;  // seconds
    static constexpr double maxRetryDelay = 8;
    // A graph start (prepare, then start) that has not answered by then has failed.
    static constexpr double startTimeout = 10;

    // logName begins the engine's log lines ("beat audio", "program audio").
    AudioCaptureEngine(MainQueue& queue, std::string logName);

    // Asks for permission and, when granted, starts capture. Returns at once.
    void start();
    virtual void stop() = 0;
    virtual void restartCapture() = 0;

    bool isRunning() const { return isRunning_; }
    bool isStarting() const { return isStarting_; }
    bool permissionDenied() const { return permissionDenied_; }
    unsigned long startGeneration() const { return startGeneration_; }
    // Failed starts since capture last ran; above 0 while retrying.
    int failedAttempts() const { return failedAttempts_; }
    // Why the last start failed while the engine retries ("no connection to the sound server:
    // …"); none once capture runs or the engine stops.
    const std::optional<std::string>& startFailure() const { return startFailure_; }

    // Takes effect at the next capture start; none is the system default input.
    std::optional<std::string> currentDeviceUID;

    // The completion may arrive on any thread. Linux has no microphone permission: by default
    // access is granted at once.
    std::function<void(std::function<void(bool granted)>)> requestMicAccess;
    // When set, capture is simulated: no graph is touched; the result tells whether it started.
    std::function<bool()> captureStartOverride;
    // When set, it replaces device pinning.
    std::function<void(const std::optional<std::string>&)> deviceApplyOverride;
    // Used instead of the default (PulseAudio) graph.
    std::shared_ptr<AudioCaptureGraph> captureGraphOverride;

protected:
    // Pins the device, then starts a simulated capture or prepares the graph.
    void beginCapture(unsigned long generation);
    virtual std::shared_ptr<AudioCaptureGraph> makeDefaultCaptureGraph() = 0;
    // Before the graph is prepared for a new capture.
    virtual void willPrepare() {}
    // The graph's answer, on the main queue, for the current generation.
    virtual void onPrepared(AudioCaptureGraph::PrepareResult result) = 0;
    // Capture runs (simulated or real).
    virtual void didStartCapture() = 0;
    // A start failed: undo what it set up, so that the next attempt starts clean.
    virtual void abandonCapture() = 0;
    AudioCaptureGraph* activeGraph() const { return activeGraph_; }

    // The format to start the graph with, or none when there is nothing to start: a failed
    // prepare is a failed start; no input ends the start idle, silently, unless the engine is
    // retrying (a server that is back may not list its inputs yet).
    std::optional<AudioCaptureFormat> preparedFormat(
        const AudioCaptureGraph::PrepareResult& result);
    // The graph's start failed: tries again after the back-off.
    void captureFailed(const std::string& reason);
    // The graph's capture runs: ends the start and any outage.
    void captureStarted();
    // Stop and restart end the retries and the time-out of a start.
    void cancelRetries();

    unsigned long nextGeneration() { return ++startGeneration_; }
    bool isCurrent(unsigned long generation) const { return generation == startGeneration_; }
    void setStarting(bool starting, bool running);
    // Calls the device override when set; otherwise says whether the graph pins the device.
    AudioDevicePin pinDevice(bool graphSubstituted);
    // Restarts a running capture (not a starting one) on the main queue after a change.
    void observeConfigurationChanges(AudioCaptureGraph& graph);
    template <typename Engine>
    std::weak_ptr<Engine> weakSelf() {
        return std::static_pointer_cast<Engine>(shared_from_this());
    }
    // Runs body on the main queue while the engine exists and generation is still current.
    template <typename Engine, typename Body>
    auto onMain(unsigned long generation, Body body) {
        std::weak_ptr<Engine> weak = weakSelf<Engine>();
        return [weak, queue = &queue_, generation, body](auto&&... values) {
            queue->post([weak, generation, body, values...] {
                if (auto engine = weak.lock(); engine && engine->isCurrent(generation)) {
                    body(*engine, values...);
                }
            });
        };
    }
    // Runs body on the main queue after seconds, while the engine exists and generation is
    // still current.
    TimerHandle afterDelay(double seconds, unsigned long generation,
                           std::function<void(AudioCaptureEngine&)> body);

    MainQueue& queue_;

private:
    void onPermissionAnswer(bool granted, unsigned long generation);
    AudioCaptureGraph& captureGraph();

    std::string logName_;
    bool isRunning_ = false;
    bool isStarting_ = false;
    bool permissionDenied_ = false;
    unsigned long startGeneration_ = 0;
    int failedAttempts_ = 0;
    std::optional<std::string> startFailure_;
    TimerHandle retryTimer_;
    TimerHandle startTimer_;
    std::shared_ptr<AudioCaptureGraph> defaultCaptureGraph_;  // made on first use
    AudioCaptureGraph* activeGraph_ = nullptr;                // the graph of the current capture
};

}  // namespace lumetra
