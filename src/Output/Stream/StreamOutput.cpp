/*
 * Runs the live stream from the main thread. Starting resolves the address, key and preset, builds
 * a session with its renderer and encoder, and puts it in activeSessionBox_, where the audio tap
 * looks it up. Frames go through feed, which takes at most every second tick and hands them to the
 * session with a timestamp. Publisher states come back through env_.post to apply, which drops
 * those of an earlier session and tears the session down on failure. A repeating timer turns
 * session and publisher counters into the published statistics.
 */
#include "Output/Stream/StreamOutput.h"

#include "Diagnostics/EventLog.h"

#include "Diagnostics/PublishCounter.h"
#include "Output/Stream/RTMPPublisher.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/RepeatingScheduler.h"
#include "Render/GLRenderContext.h"
#include "Visualizers/TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

namespace {

constexpr int maximumFrameSide = 16384;

// A frame is usable when both sides lie in 1 to 16384; feed treats any other frame as if there
// were none.
bool hasUsableSize(const std::optional<ProgramFrame>& frame) {
    if (!frame || !frame->pixels) {
        return false;
    }
    const int w = frame->pixels->width();
    const int h = frame->pixels->height();
    return w >= 1 && h >= 1 && w <= maximumFrameSide && h <= maximumFrameSide;
}

// The pattern rendered once on the GPU into a frame of its own.
std::optional<ProgramFrame> renderTestPattern(int width, int height) {
    GPUDevice* device = GLRenderContext::device();
    if (device == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    ImageRenderer renderer(*device);
    const Rect bounds{0, 0, double(width), double(height)};
    if (!renderer.renderToRGBA8(TestPattern::image({double(width), double(height)}), bounds,
                                rgba)) {
        return std::nullopt;
    }
    auto buffer = PixelBuffer::make(width, height, PixelFormat::rgba);
    if (!buffer) {
        return std::nullopt;
    }
    // Rows are copied one by one because the buffer's stride may exceed the packed row: at width
    // 1920 each copy is 7680 bytes, whatever the stride.
    for (int row = 0; row < height; ++row) {
        std::memcpy(buffer->data() + std::size_t(row) * std::size_t(buffer->stride()),
                    rgba.data() + std::size_t(row) * std::size_t(width) * 4,
                    std::size_t(width) * 4);
    }
    ProgramFrame frame;
    frame.pixels = std::make_shared<const PixelBuffer>(std::move(*buffer));
    frame.extent = bounds;
    return frame;
}

}  // namespace

std::string_view StreamOutput::text(StartError error) {
    switch (error) {
        case StartError::missingURL:
            return "Enter a stream address first";
        case StartError::invalidURL:
            return "The address must start with rtmp:// or rtmps://";
        case StartError::missingKey:
            return "Enter a stream key first";
        case StartError::encoderUnavailable:
            return "The video encoder is unavailable";
    }
    return "Could not start the stream";
}

StreamSession::PublisherFactory StreamOutput::defaultPublisherFactory(TLSTrust trust) {
    return [trust = std::move(trust)](
               const StreamEndpoint& endpoint, const std::string& key,
               const StreamMetadata& metadata, std::vector<std::uint8_t> avcC,
               std::vector<std::uint8_t> asc) -> std::shared_ptr<StreamPublishing> {
        RTMPPublisher::Environment environment;
        // Copied rather than moved, so the factory can be called again with the same trust.
        environment.trust = trust;
        return RTMPPublisher::make(endpoint, key, metadata, std::move(avcC), std::move(asc),
                                   std::move(environment));
    };
}

// The tap holds the output weakly, so it does not keep it alive, and buffers arriving after its
// end are ignored. It routes audio only while activeSessionBox_ holds a session: start fills the
// box, while stop, a failure and the destructor empty it. The sample rate is asked for anew with
// each routed buffer.
std::function<void(const ProgramAudioBuffer&, double)> StreamOutput::programAudioTap(
    std::weak_ptr<StreamOutput> output, std::function<double()> sampleRate) {
    return [output = std::move(output), sampleRate = std::move(sampleRate)](
               const ProgramAudioBuffer& buffer, double captureTime) {
        auto stream = output.lock();
        if (!stream) {
            return;
        }
        if (auto session = stream->activeSessionBox().get()) {
            session->routeAudio(buffer, sampleRate(), captureTime);
        }
    };
}

StreamOutput::Environment StreamOutput::production() {
    Environment env;
    env.defaults = &UserDefaults::shared();
    env.keyStore = StreamKeyStore(AppStorage::lumetraDirectory());
    env.devOverride = DevStreamOverride::fromProcessEnvironment();
    env.clock = systemMonotonicClock();
    env.wallClock = systemWallClock();
    env.makePublisher = defaultPublisherFactory();
    env.scheduleStats = mainQueueRepeatingScheduler();
    env.makeRenderer = [](int w, int h) { return PixelBufferRenderer::make(w, h); };
    env.makeEncoder = [](int w, int h, int fps, std::int64_t bitrate,
                         H264StreamEncoder::FrameHandler onFrame) {
        return H264StreamEncoder::make(w, h, fps, bitrate, std::move(onFrame));
    };
    env.testPattern = renderTestPattern;
    env.post = [](std::function<void()> work) { MainQueue::shared().post(std::move(work)); };
    return env;
}

// The object must be owned by a shared_ptr: start uses weak_from_this(), and without an owner the
// posted states and timer calls would find nothing to lock.
std::shared_ptr<StreamOutput> StreamOutput::make(Environment environment) {
    auto output = std::shared_ptr<StreamOutput>(new StreamOutput(std::move(environment)));
    PublishCounter::shared().observe(*output, "StreamOutput");
    return output;
}

const std::shared_ptr<StreamOutput>& StreamOutput::sharedPointer() {
    static const std::shared_ptr<StreamOutput> instance = make(production());
    return instance;
}

StreamOutput& StreamOutput::shared() {
    return *sharedPointer();
}

// Fills in the parts the environment leaves empty, so the other methods can call them without a
// check. The exception is testPattern, which may stay empty and is checked in testPatternFrame.
StreamOutput::StreamOutput(Environment environment)
    : env_(std::move(environment)),
      defaults_(env_.defaults != nullptr ? *env_.defaults : UserDefaults::shared()),
      keyStore_(env_.keyStore ? *env_.keyStore : StreamKeyStore(AppStorage::lumetraDirectory())),
      devOverride_(env_.devOverride),
      settings_(StreamSettings::load(defaults_)) {
    if (!env_.clock) {
        env_.clock = systemMonotonicClock();
    }
    if (!env_.wallClock) {
        env_.wallClock = systemWallClock();
    }
    if (!env_.makePublisher) {
        env_.makePublisher = defaultPublisherFactory();
    }
    if (!env_.scheduleStats) {
        env_.scheduleStats = mainQueueRepeatingScheduler();
    }
    if (!env_.makeRenderer) {
        env_.makeRenderer = [](int w, int h) { return PixelBufferRenderer::make(w, h); };
    }
    if (!env_.makeEncoder) {
        env_.makeEncoder = production().makeEncoder;
    }
    if (!env_.post) {
        env_.post = [](std::function<void()> work) { MainQueue::shared().post(std::move(work)); };
    }
    if (env_.events == nullptr) {
        env_.events = &EventLog::shared();
    }
}

// The box is emptied before the shutdown, so the audio tap no longer finds a session that is being
// taken down.
StreamOutput::~StreamOutput() {
    cancelStatsTimer();
    activeSessionBox_.set(nullptr);
    if (session_) {
        session_->shutdown();
    }
}

void StreamOutput::setSettings(StreamSettings settings) {
    if (settings == settings_) {
        return;
    }
    // Observers are told before the value changes, here as in setState and setStats; equal
    // settings return above and cause neither a notice nor a save.
    publishChange();
    settings_ = std::move(settings);
    settings_.save(defaults_);
}

// The development override wins, then the fixed address of the chosen service, then the typed URL.
// The result is trimmed and can be empty, which start reports as missingURL.
std::string StreamOutput::resolvedAddress() const {
    std::string address;
    if (devOverride_ && devOverride_->url) {
        address = *devOverride_->url;
    } else if (const auto fixed = ingestAddress(settings_.service)) {
        address = *fixed;
    } else {
        address = settings_.url;
    }
    return std::string(trimmedStreamText(address));
}

// An override key that is present but empty counts as no key and hides the stored one, so start
// then fails with missingKey.
std::optional<std::string> StreamOutput::resolvedKey() const {
    if (devOverride_ && devOverride_->key) {
        if (devOverride_->key->empty()) {
            return std::nullopt;
        }
        return devOverride_->key;
    }
    return keyStore_.load();
}

// Unlike resolvedKey this passes an empty override on; masking with it leaves the text unchanged.
std::optional<std::string> StreamOutput::effectiveKey() const {
    if (devOverride_ && devOverride_->key) {
        return devOverride_->key;
    }
    return keyStore_.load();
}

std::string StreamOutput::masked(std::string text) const {
    if (const auto key = effectiveKey()) {
        return maskedStreamKey(std::move(text), *key);
    }
    return text;
}

// Covers the address and key checks of start but builds nothing, so start can still fail with
// encoderUnavailable. Unless an override key is set, each call that gets past the address reads
// the key file.
bool StreamOutput::canStart() const {
    const std::string address = resolvedAddress();
    return !address.empty() && StreamEndpoint::parse(address).has_value() &&
           resolvedKey().has_value();
}

std::expected<void, std::string> StreamOutput::goLive() {
    auto started = start();
    if (!started) {
        return std::unexpected(std::string(text(started.error())));
    }
    return {};
}

// Does nothing and succeeds when the stream is already on. The members change only after the
// renderer and the encoder exist, so a failed start leaves the current state and statistics as
// they were.
std::expected<void, StreamOutput::StartError> StreamOutput::start() {
    if (state_.isOn()) {
        return {};
    }
    const std::string address = resolvedAddress();
    if (address.empty()) {
        return std::unexpected(StartError::missingURL);
    }
    auto endpoint = StreamEndpoint::parse(address);
    if (!endpoint) {
        return std::unexpected(StartError::invalidURL);
    }
    auto key = resolvedKey();
    if (!key) {
        return std::unexpected(StartError::missingKey);
    }
    const StreamPreset preset =
        devOverride_ && devOverride_->preset ? *devOverride_->preset : settings_.preset;
    const auto p = parameters(preset);
    auto renderer = env_.makeRenderer(p.width, p.height);
    if (!renderer) {
        return std::unexpected(StartError::encoderUnavailable);
    }
    StreamSession::Parts parts;
    parts.preset = preset;
    parts.endpoint = *endpoint;
    parts.renderer = std::move(renderer);
    parts.clock = std::make_shared<StreamClock>(env_.clock);
    parts.key = std::move(*key);
    parts.metadata = streamMetadata(preset);
    parts.now = env_.clock;
    parts.makePublisher = env_.makePublisher;
    parts.renderedFrameHook = renderedFrameHook;
    // The session comes before the encoder because the encoder is made with the session's frame
    // handler; setEncoder then closes the circle.
    auto session = std::make_shared<StreamSession>(std::move(parts));
    auto encoder =
        env_.makeEncoder(p.width, p.height, p.fps, p.videoBitrate, session->encoderFrameHandler());
    if (!encoder) {
        Log::stream.error(
            "{}", masked("[Stream] video encoder unavailable: " + encoder.error().description()));
        return std::unexpected(StartError::encoderUnavailable);
    }
    session->setEncoder(std::move(*encoder));
    // Both references are weak, so a queued state keeps neither the output nor the session alive.
    // The session travels along so that apply can tell whose state it is.
    std::weak_ptr<StreamOutput> weakSelf = weak_from_this();
    std::weak_ptr<StreamSession> weakSession = session;
    session->setOnPublisherState(
        [weakSelf, weakSession, post = env_.post](const StreamPublisherState& state) {
            post([weakSelf, weakSession, state] {
                auto self = weakSelf.lock();
                auto from = weakSession.lock();
                if (self && from) {
                    self->apply(state, from.get());
                }
            });
        });
    session->setStartedAt(env_.clock());
    session->clock().start();
    session_ = session;
    // Done only now, when the encoder is set and the clock started, so the audio tap never gets a
    // half-built session.
    activeSessionBox_.set(session);
    claimedTick_.reset();
    lastAcceptedTick_.reset();
    acceptedFrameCount_ = 0;
    lastBytesSent_ = 0;
    // The first bitrate is measured from this moment and from zero bytes.
    lastStatsAt_ = env_.clock();
    // The statistics are cleared before the state changes, so listeners to the change do not read
    // the numbers of the previous stream.
    setStats(StreamStats{});
    setState(StreamPublisherState::connecting());
    cancelStatsTimer();
    cancelStatsTimer_ = env_.scheduleStats(1.0, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->refreshStats();
        }
    });
    // redacted() cuts only the query, so masking is still needed for a key that was pasted into
    // the path.
    const std::string going = masked("going live to " + endpoint->redacted() + " (" +
                                     std::string(rawValue(preset)) + ")");
    Log::stream.info("[Stream] {}", going);
    env_.events->record("stream", going);
    return {};
}

// The member is emptied before the call, so a nested call finds nothing left to cancel and the
// cancel function runs once.
void StreamOutput::cancelStatsTimer() {
    if (cancelStatsTimer_) {
        auto cancel = std::move(cancelStatsTimer_);
        cancelStatsTimer_ = nullptr;
        cancel();
    }
}

// The session is taken out of the member before listeners hear of the change, so they already see
// a stopped output, and it is shut down last. After a failure there is no session left; this then
// only turns the failed state into off, without logging a stop.
void StreamOutput::stop() {
    cancelStatsTimer();
    activeSessionBox_.set(nullptr);
    auto session = std::move(session_);
    session_ = nullptr;
    claimedTick_.reset();
    lastAcceptedTick_.reset();
    setState(StreamPublisherState::off());
    setStats(StreamStats{});
    if (session) {
        session->shutdown();
        Log::stream.info("[Stream] stopped");
        env_.events->record("stream", "stopped");
    }
}

void StreamOutput::apply(const StreamPublisherState& state, const StreamSession* from) {
    // A state posted by one session can arrive after stop and a new start. Comparing the sender
    // with the current session keeps it from changing the new stream.
    if (from == nullptr || from != session_.get()) {
        return;
    }
    using Kind = StreamPublisherState::Kind;
    // Off is set by stop alone, so a publisher's own off is ignored.
    if (state.kind() == Kind::off) {
        return;
    }
    // Takes the same steps as stop but leaves the statistics, so diagnostics still shows the last
    // numbers beside the reason. The reason is masked because it is recorded and shown.
    if (state.kind() == Kind::failed) {
        cancelStatsTimer();
        activeSessionBox_.set(nullptr);
        auto session = std::move(session_);
        session_ = nullptr;
        setState(StreamPublisherState::failed(masked(state.reason())));
        session->shutdown();
        Log::stream.error("[Stream] failed");
        return;
    }
    setState(state);
}

void StreamOutput::setState(StreamPublisherState state) {
    if (state == state_) {
        return;
    }
    const bool wasOn = state_.isOn();
    const auto wasKind = state_.kind();
    publishChange();
    state_ = std::move(state);
    using Kind = StreamPublisherState::Kind;
    // Going live is recorded with its address by start, a stop by stop.
    if (state_.kind() != Kind::off && state_.kind() != Kind::connecting &&
        (state_.kind() != wasKind || state_.kind() == Kind::reconnecting)) {
        env_.events->record("stream", state_.description());
    }
    stateChanged_.emit();
    // Emitted only when the stream turns on or off: connecting to live emits stateChanged_ alone,
    // live to failed emits both.
    if (wasOn != state_.isOn()) {
        isOnChanges_.emit(state_.isOn());
    }
}

void StreamOutput::setStats(StreamStats stats) {
    if (stats == stats_) {
        return;
    }
    publishChange();
    stats_ = stats;
}

void StreamOutput::refreshStats() {
    if (!session_) {
        return;
    }
    const double now = env_.clock();
    const auto publisher = session_->publisher();
    const auto published = publisher ? publisher->stats() : StreamPublishing::Stats{};
    // The lower bound avoids a division by zero when two refreshes fall on the same clock reading.
    const double elapsed = std::max(now - lastStatsAt_, 0.001);
    // A byte count below the last one, as from a replaced publisher, counts as zero instead of
    // giving a negative rate.
    const double bytes = double(std::max<std::int64_t>(published.bytesSent - lastBytesSent_, 0));
    // For example, 562500 bytes in 1 second are 562500 * 8 / 1000 = 4500 kbps.
    const auto kbps = static_cast<std::int64_t>(std::llround(bytes * 8 / 1000 / elapsed));
    // Without a publisher the base returns to zero, so the next one is measured from its first
    // byte.
    lastBytesSent_ = publisher ? published.bytesSent : 0;
    lastStatsAt_ = now;
    // Uptime counts only while live and is zero in the other states. It uses the wall clock, so a
    // clock set back before the start gives 0; 10.9 seconds are cut to 10.
    std::int64_t uptime = 0;
    if (state_.kind() == StreamPublisherState::Kind::live) {
        const auto seconds =
            std::chrono::duration<double>(env_.wallClock() - state_.since()).count();
        uptime = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(seconds)), 0);
    }
    const auto counters = session_->counters();
    StreamStats stats;
    stats.frames = counters.frames;
    // The session and the publisher each count their own drops, and the total is their sum.
    stats.droppedFrames = counters.dropped + published.droppedVideoFrames;
    stats.bitrateKbps = kbps;
    stats.uptimeSeconds = uptime;
    stats.reconnects = published.reconnects;
    stats.audioSource = session_->mode();
    setStats(stats);
}

int StreamOutput::pendingVideoFrames() const {
    return session_ ? session_->pendingVideo() : 0;
}

// The result is kept by size, an empty one included, so each size is rendered once and later
// frames share its pixels. An empty result ends as black in feed.
std::optional<ProgramFrame> StreamOutput::testPatternFrame(int width, int height) {
    const auto key = std::make_pair(width, height);
    auto found = testPatterns_.find(key);
    if (found == testPatterns_.end()) {
        found = testPatterns_
                    .emplace(key, env_.testPattern ? env_.testPattern(width, height)
                                                   : std::optional<ProgramFrame>{})
                    .first;
    }
    return found->second;
}

// The order of the checks matters: the tick is claimed first, then the spacing is tested, then a
// slot is reserved, and only then is the picture chosen.
bool StreamOutput::feed(std::int64_t tick, const std::optional<ProgramFrame>& frame) {
    if (!session_) {
        return false;
    }
    if (claimedTick_ == tick) {
        return false;
    }
    // Claimed even if the frame is refused below, so wantsFrame says no for the rest of this tick.
    claimedTick_ = tick;
    // After accepted tick 10, tick 11 is refused and 12 may pass, so 60 ticks give at most 30
    // frames.
    if (lastAcceptedTick_ && tick - *lastAcceptedTick_ < 2) {
        return false;
    }
    // No path returns between this reservation and submit; an early return added there would leave
    // the slot reserved without a frame.
    if (!session_->reserveVideoSlot()) {
        return false;
    }
    const OutputState output = outputState ? outputState() : OutputState{};
    const bool usable = hasUsableSize(frame);
    std::optional<ProgramFrame> composed;  // none: black of the canvas
    // Blackout wins over the test pattern, and the pattern wins over the program frame.
    if (output.blackout) {
        composed.reset();
    } else if (output.testPattern) {
        // The pattern takes the size of the program frame when that is usable, otherwise the
        // session's canvas.
        const auto canvas = session_->canvas();
        const int w = usable ? frame->pixels->width() : canvas.width;
        const int h = usable ? frame->pixels->height() : canvas.height;
        composed = testPatternFrame(w, h);
    } else if (usable) {
        composed = frame;
    }
    // Set only for an accepted frame, so a refused tick does not push back the next possible one.
    lastAcceptedTick_ = tick;
    ++acceptedFrameCount_;
    const auto timestamp = static_cast<std::int64_t>(session_->clock().nowMs());
    session_->submit(std::move(composed), timestamp,
                     isProgramAudioRunning ? isProgramAudioRunning() : false);
    return true;
}

void StreamOutput::autostartIfRequested() {
    if (autostartDone_ || !devOverride_ || !devOverride_->autostart) {
        return;
    }
    // Set before the attempt, so a refused start is not tried again by a later call.
    autostartDone_ = true;
    if (auto started = start(); !started) {
        Log::stream.error("[Stream] dev autostart refused: {}", text(started.error()));
    }
}

// After a failure the session is gone: scheme and host are then empty and the size and frame rate
// are 0, while the counters still hold the last refreshed values.
StreamDiagnostics StreamOutput::diagnostics() const {
    if (state_.kind() == StreamPublisherState::Kind::off) {
        return StreamDiagnostics::off();
    }
    StreamDiagnostics d;
    d.state = state_;
    d.frames = stats_.frames;
    d.droppedFrames = stats_.droppedFrames;
    d.bitrateKbps = stats_.bitrateKbps;
    d.audioSource = stats_.audioSource;
    d.uptimeSeconds = stats_.uptimeSeconds;
    d.reconnects = stats_.reconnects;
    if (session_) {
        d.scheme = session_->endpoint().useTLS ? "rtmps" : "rtmp";
        d.host = session_->endpoint().host;
        const auto p = parameters(session_->preset());
        d.width = p.width;
        d.height = p.height;
        d.fps = p.fps;
    }
    return d;
}

}  // namespace lumetra
