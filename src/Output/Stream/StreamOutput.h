#pragma once

#include "Concurrency/LockedState.h"
#include "Control/StreamControlling.h"
#include "Output/Stream/DevStreamOverride.h"
#include "Output/Stream/H264StreamEncoder.h"
#include "Output/Stream/PixelBufferRenderer.h"
#include "Output/Stream/StreamDiagnostics.h"
#include "Output/Stream/StreamFrameOutput.h"
#include "Output/Stream/StreamKeyStore.h"
#include "Output/Stream/StreamSession.h"
#include "Output/Stream/StreamSettings.h"
#include "Output/Stream/StreamStats.h"
#include "Platform/Net/ClientConnection.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

class EventLog;
class UserDefaults;

// The one owner of live streaming: keeps the settings and the key's store, checks everything
// before a stream starts, makes and ends the sessions, takes at most one program frame per
// two display ticks, refreshes the counters once a second and publishes the state. Main
// thread, except activeSessionBox, which the program audio tap reads on its thread.
class StreamOutput final : public StreamFrameOutput,
                           public StreamControlling,
                           public ObservableObject,
                           public std::enable_shared_from_this<StreamOutput> {
public:
    enum class StartError { missingURL, invalidURL, missingKey, encoderUnavailable };
    // "Enter a stream address first", ...
    static std::string_view text(StartError error);

    // The program output's switches; blackout wins.
    struct OutputState {
        bool testPattern = false;
        bool blackout = false;
    };

    using Scheduler =
        std::function<std::function<void()>(double interval, std::function<void()> run)>;
    using RendererFactory = std::function<std::unique_ptr<PixelBufferRenderer>(int, int)>;
    using EncoderFactory =
        std::function<std::expected<std::unique_ptr<H264StreamEncoder>, H264StreamEncoderError>(
            int width, int height, int fps, std::int64_t bitrate,
            H264StreamEncoder::FrameHandler onFrame)>;
    // The test pattern of a size as a frame; none without a GPU.
    using TestPatternSource = std::function<std::optional<ProgramFrame>(int width, int height)>;
    // Runs work later on the main queue.
    using Post = std::function<void(std::function<void()>)>;

    struct Environment {
        UserDefaults* defaults = nullptr;
        std::optional<StreamKeyStore> keyStore;
        std::optional<DevStreamOverride> devOverride;
        MonotonicClock clock;  // CLOCK_MONOTONIC: the base of program audio capture times
        WallClock wallClock;   // for the uptime
        StreamSession::PublisherFactory makePublisher;
        Scheduler scheduleStats;
        RendererFactory makeRenderer;
        EncoderFactory makeEncoder;
        TestPatternSource testPattern;
        Post post;
        // Where going live, reconnects, failures and stops are recorded; the shared log if none.
        EventLog* events = nullptr;
    };
    // The application's: the shared defaults, the key in the data folder, the environment's
    // override, the RTMP publisher and the main queue's timers.
    static Environment production();

    static std::shared_ptr<StreamOutput> make(Environment environment);
    static StreamOutput& shared();
    static const std::shared_ptr<StreamOutput>& sharedPointer();
    // RTMP publishers trusting the system's authorities, and those of trust beside them.
    static StreamSession::PublisherFactory defaultPublisherFactory(TLSTrust trust = {});

    ~StreamOutput() override;

    const StreamSettings& settings() const { return settings_; }
    // Saved to the defaults when it differs.
    void setSettings(StreamSettings settings);
    const StreamPublisherState& state() const { return state_; }
    const StreamStats& stats() const { return stats_; }
    const StreamKeyStore& keyStore() const { return keyStore_; }
    const std::optional<DevStreamOverride>& devOverride() const { return devOverride_; }

    std::function<OutputState()> outputState = [] { return OutputState{}; };
    std::function<bool()> isProgramAudioRunning = [] { return false; };
    // Called on the encode queue with every fitted frame.
    std::function<void(const PixelBuffer&)> renderedFrameHook;

    // StreamControlling and StreamFrameOutput.
    bool isOn() const override { return state_.isOn(); }
    Signal<bool>& isOnChanges() override { return isOnChanges_; }
    Signal<>& stateChanged() override { return stateChanged_; }
    bool canStart() const override;
    std::expected<void, std::string> goLive() override;
    void stop() override;
    bool hasSession() const override { return session_ != nullptr; }
    std::optional<std::int64_t> claimedTick() const override { return claimedTick_; }
    std::optional<std::int64_t> lastAcceptedTick() const override { return lastAcceptedTick_; }
    int pendingVideoFrames() const override;
    bool feed(std::int64_t tick, const std::optional<ProgramFrame>& frame) override;

    // goLive with the reason it could not start.
    std::expected<void, StartError> start();
    // The override's key (even empty) or the stored one.
    std::optional<std::string> effectiveKey() const;
    void autostartIfRequested();
    StreamDiagnostics diagnostics() const;
    // Refreshes the counters now (the timer's work).
    void refreshStats();

    // The stream half of the program audio tap: hands each buffer, with its capture time, to
    // the running session on the audio thread, at the tap's sample rate.
    static std::function<void(const ProgramAudioBuffer&, double captureTime)> programAudioTap(
        std::weak_ptr<StreamOutput> output, std::function<double()> sampleRate);

    const std::shared_ptr<StreamSession>& session() const { return session_; }
    std::int64_t acceptedFrameCount() const { return acceptedFrameCount_; }
    LockedState<std::shared_ptr<StreamSession>>& activeSessionBox() { return activeSessionBox_; }

private:
    explicit StreamOutput(Environment environment);

    std::string resolvedAddress() const;
    std::optional<std::string> resolvedKey() const;
    // Every log line, with the effective key masked.
    std::string masked(std::string text) const;
    void setState(StreamPublisherState state);
    void setStats(StreamStats stats);
    void apply(const StreamPublisherState& state, const StreamSession* from);
    void cancelStatsTimer();
    std::optional<ProgramFrame> testPatternFrame(int width, int height);

    Environment env_;
    UserDefaults& defaults_;
    StreamKeyStore keyStore_;
    std::optional<DevStreamOverride> devOverride_;
    StreamSettings settings_;
    StreamPublisherState state_;
    StreamStats stats_;
    Signal<bool> isOnChanges_;
    Signal<> stateChanged_;

    std::shared_ptr<StreamSession> session_;
    LockedState<std::shared_ptr<StreamSession>> activeSessionBox_;
    std::optional<std::int64_t> claimedTick_;
    std::optional<std::int64_t> lastAcceptedTick_;
    std::function<void()> cancelStatsTimer_;
    std::int64_t acceptedFrameCount_ = 0;
    std::int64_t lastBytesSent_ = 0;
    double lastStatsAt_ = 0;
    bool autostartDone_ = false;
    // One test pattern per frame size.
    std::map<std::pair<int, int>, std::optional<ProgramFrame>> testPatterns_;
};

}  // namespace lumetra
