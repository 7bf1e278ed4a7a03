/*
 * Offers the program's frames to other programs as a PipeWire video source and keeps the on/off
 * switch in the user defaults. Switching on starts a server; publish then chooses black, the test
 * pattern or the program's pixels and hands them over with an owner that keeps the memory alive.
 * Each frame also raises a counter that travels with it. When the server is switched off or lost
 * it is detached at once but stopped later, by main-queue tasks that watch this counter. A
 * generation number ties each loss report to the server it came from.
 */
#include "Output/PipeWireFrameSharing.h"

#include "Diagnostics/PublishCounter.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Visualizers/TestPattern.h"

#include <fmt/format.h>
#include <cmath>

namespace lumetra {

namespace {

constexpr PipeWireFrameSharing::PixelSize defaultSize{1920, 1080};

class PipeWireFrameSharingServer final : public FrameSharingServer {
public:
    explicit PipeWireFrameSharingServer(std::unique_ptr<PipeWireVideoSource> source)
        : source_(std::move(source)) {}
    bool hasClients() override { return source_->hasConsumer(); }
    void publish(PipeWireVideoSource::Frame frame) override { source_->publish(std::move(frame)); }
    void stop() override { source_->stop(); }

private:
    std::unique_ptr<PipeWireVideoSource> source_;
};

}  // namespace

// Stops at the first thing that is lacking, and gives the full line only once a frame was
// published, for example "receiving: yes · 1280x720 · 300 frames · last 0.4 s ago" after the name.
std::string FrameSharingDiagnostics::summary() const {
    if (!isEnabled) {
        return "off";
    }
    if (!serverName) {
        return "on · server failed to start";
    }
    std::string line =
        fmt::format("on · \"{}\" · receiving: {}", *serverName, isReceiving ? "yes" : "no");
    if (frames < 1 || width < 1 || height < 1) {
        return line + " · no frames published yet";
    }
    line += fmt::format(" · {}x{} · {} frames", width, height, frames);
    if (secondsSinceLastFrame) {
        line += fmt::format(" · last {:.1f} s ago", *secondsSinceLastFrame);
    }
    return line;
}

PipeWireFrameSharing::PipeWireFrameSharing(UserDefaults& defaults, std::string serverName,
                                           MonotonicClock clock, MakeServer makeServer,
                                           MainQueue& mainQueue,
                                           RenderTestPattern renderTestPattern)
    : defaults_(defaults),
      serverName_(std::move(serverName)),
      clock_(std::move(clock)),
      makeServer_(std::move(makeServer)),
      mainQueue_(mainQueue),
      renderTestPattern_(std::move(renderTestPattern)),
      isEnabled_(defaults.boolean(enabledKey).value_or(false)),
      self_(std::make_shared<PipeWireFrameSharing*>(this)) {
    if (!renderTestPattern_) {
        renderTestPattern_ = [](PixelSize size) {
            return TestPattern::pixels({double(size.width), double(size.height)});
        };
    }
    PublishCounter::shared().observe(*this, "PipeWireFrameSharing");
    // A switch saved as on starts the server right away. self_ has to exist by now, because
    // startServer gives the loss report a weak reference to it.
    if (isEnabled_) {
        startServer();
    }
}

PipeWireFrameSharing::~PipeWireFrameSharing() {
    // Dropped first, so a loss report still waiting in the main queue finds nothing to call.
    self_.reset();
    if (server_) {
        server_->stop();
    }
}

std::shared_ptr<PipeWireFrameSharing> PipeWireFrameSharing::shared() {
    static const std::shared_ptr<PipeWireFrameSharing> output =
        std::make_shared<PipeWireFrameSharing>(UserDefaults::shared(), sharedServerName,
                                               systemMonotonicClock(), pipeWireServer(),
                                               MainQueue::shared());
    return output;
}

PipeWireFrameSharing::MakeServer PipeWireFrameSharing::pipeWireServer() {
    // A null result tells startServer that the start failed; PipeWire's own reason is logged here
    // because it is not passed on.
    return [](const std::string& name, PixelSize size,
              std::function<void()> onLost) -> std::unique_ptr<FrameSharingServer> {
        auto source = PipeWireVideoSource::start(name, size.width, size.height, std::move(onLost));
        if (!source) {
            Log::render.info("[FrameSharing] PipeWire: {}", source.error());
            return nullptr;
        }
        return std::make_unique<PipeWireFrameSharingServer>(std::move(*source));
    };
}

// The choice is saved and announced even when the server fails to start, so being enabled does not
// imply having a server.
void PipeWireFrameSharing::setEnabled(bool enabled) {
    if (enabled == isEnabled_) {
        return;
    }
    defaults_.setBoolean(enabledKey, enabled);
    if (!enabled) {
        stopServer();
    } else {
        // Each switching on counts afresh. With the last size forgotten, the new server starts at
        // 1920x1080.
        publishedFrameCount_ = 0;
        lastPublishedSize_.reset();
        lastPublishedAt_.reset();
        claimedTick_.reset();
        startServer();
    }
    // Observers of objectWillChange still read the old value, those of the two later signals the
    // new one. The server has already been started or detached by then.
    objectWillChange().emit();
    isEnabled_ = enabled;
    enabledChanged_.emit();
    isEnabledChanges_.emit(enabled);
}

void PipeWireFrameSharing::startServer() {
    if (server_) {
        return;
    }
    // The loss report names the server lifetime it came from, so a late report of a retired
    // server does nothing.
    const std::uint64_t generation = ++serverGeneration_;
    // The callback only posts to the main queue, and the weak pointer is checked there, where this
    // object may be gone. The queue is held by reference and must outlive the server.
    auto onLost = [weak = std::weak_ptr<PipeWireFrameSharing*>(self_), &queue = mainQueue_,
                   generation] {
        queue.post([weak, generation] {
            if (auto self = weak.lock()) {
                (*self)->serverLost(generation);
            }
        });
    };
    auto server = makeServer_ ? makeServer_(serverName_, lastPublishedSize_.value_or(defaultSize),
                                            std::move(onLost))
                              : nullptr;
    if (!server) {
        Log::render.error("[FrameSharing] the server could not start (PipeWire returned no stream)");
        return;
    }
    server_ = std::move(server);
    Log::render.info("[FrameSharing] server started");
}

void PipeWireFrameSharing::stopServer() {
    std::shared_ptr<FrameSharingServer> server = std::exchange(server_, nullptr);
    // The next server gets a gate of its own, so frames still held from this one cannot delay its
    // retirement.
    PublishGate gate = std::exchange(gate_, PublishGate{});
    testPattern_.reset();
    testPatternSize_.reset();
    claimedTick_.reset();
    if (isReceiving_) {
        setReceiving(false);
    }
    if (server) {
        retire(mainQueue_, std::move(server), std::move(gate), mainQueue_.now(), false);
    }
}

// The switch stays on after a loss: isEnabled_ is not touched, and no new server is started here.
void PipeWireFrameSharing::serverLost(std::uint64_t generation) {
    if (!server_ || generation != serverGeneration_) {
        return;
    }
    Log::render.error("[FrameSharing] the PipeWire daemon went away: the server was retired");
    stopServer();
}

// Stops the server once no frame has been in flight for a grace period. An idle server passes
// through twice: the first call schedules the grace, the second finds the count still zero and
// stops. With frames in flight it polls, and a count that rises during the grace sends it back to
// polling. startedAt is handed on unchanged, so the limit runs from the first call.
void PipeWireFrameSharing::retire(MainQueue& queue, std::shared_ptr<FrameSharingServer> server,
                                  PublishGate gate, double startedAt, bool graceRunning) {
    const int inFlight = gate.inFlight->load();
    if (inFlight > 0 && queue.now() - startedAt >= retireLimitSeconds) {
        // A stuck loop must not leave a second node of the same name on the graph.
        Log::render.error(
            "[FrameSharing] {} frames still in flight after {:.0f} s: server stopped anyway", inFlight,
            retireLimitSeconds);
        server->stop();
        return;
    }
    if (inFlight <= 0 && graceRunning) {
        server->stop();
        return;
    }
    const double delay = inFlight <= 0 ? retireGraceSeconds : retirePollSeconds;
    // The task owns the server and uses nothing of the PipeWireFrameSharing object, so the
    // retirement goes on after that object is destroyed.
    queue.postAfter(delay, [&queue, server = std::move(server), gate = std::move(gate), startedAt,
                            grace = inFlight <= 0]() mutable {
        retire(queue, std::move(server), std::move(gate), startedAt, grace);
    });
}

bool PipeWireFrameSharing::serverHasClients() {
    return server_ && server_->hasClients();
}

void PipeWireFrameSharing::setReceiving(bool receiving) {
    if (receiving == isReceiving_) {
        return;
    }
    objectWillChange().emit();
    isReceiving_ = receiving;
}

// Rounds the extent to whole pixels, so 1279.6 x 720 becomes 1280 x 720 and a width of 0.4 is
// refused. The range check comes before the conversion to int, which would be undefined for huge
// values.
std::optional<PipeWireFrameSharing::PixelSize> PipeWireFrameSharing::pixelSize(
    const std::optional<ProgramFrame>& frame) {
    if (!frame || !frame->pixels) {
        return std::nullopt;
    }
    const Rect& extent = frame->extent;
    if (extent.isInfinite() || extent.isEmpty() || !std::isfinite(extent.width) ||
        !std::isfinite(extent.height)) {
        return std::nullopt;
    }
    const double w = std::round(extent.width);
    const double h = std::round(extent.height);
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        return std::nullopt;
    }
    return PixelSize{int(w), int(h)};
}

const std::vector<std::uint8_t>& PipeWireFrameSharing::testPatternPixels(PixelSize size) {
    if (!testPattern_ || testPatternSize_ != size) {
        // A new buffer is made instead of overwriting the old one, since published frames may
        // still share that as their owner.
        testPattern_ = std::make_shared<const std::vector<std::uint8_t>>(renderTestPattern_(size));
        testPatternSize_ = size;
    }
    return *testPattern_;
}

// True means a frame was handed to the server, even a black one. Without a usable frame the last
// published size is kept: after 1280x720 program frames, black goes out at 1280x720, and before
// the first at 1920x1080.
bool PipeWireFrameSharing::publish(const std::optional<ProgramFrame>& frame) {
    if (!server_) {
        return false;
    }
    const OutputState state = outputState ? outputState() : OutputState{};
    const auto own = pixelSize(frame);
    const PixelSize size = own.value_or(lastPublishedSize_.value_or(defaultSize));
    PipeWireVideoSource::Frame out;
    out.width = size.width;
    out.height = size.height;
    // Blackout wins over the test pattern, the test pattern over the program.
    if (!state.blackout) {
        if (state.testPattern) {
            const auto& pattern = testPatternPixels(size);
            // A pattern of any other length, where 1920x1080 needs 8,294,400 bytes, is not
            // attached, so nobody reads past its end. The frame then goes out without pixels, as
            // in a blackout.
            if (pattern.size() == std::size_t(size.width) * std::size_t(size.height) * 4) {
                out.rgba = pattern.data();
                out.stride = size.width * 4;
                out.sourceWidth = size.width;
                out.sourceHeight = size.height;
                out.owner = testPattern_;
            }
        } else if (own) {
            // The buffer's own size and stride are passed beside the output size, because the
            // rounded extent need not equal them.
            const PixelBuffer& pixels = *frame->pixels;
            out.rgba = pixels.data();
            out.stride = pixels.stride();
            out.sourceWidth = pixels.width();
            out.sourceHeight = pixels.height();
            out.owner = frame->pixels;
        }
    }
    // Raised before the hand-over, so the counter covers the frame from the moment the server has
    // it.
    gate_.inFlight->fetch_add(1, std::memory_order_acq_rel);
    out.inFlight = gate_.inFlight;
    server_->publish(std::move(out));
    ++publishedFrameCount_;
    lastPublishedSize_ = size;
    lastPublishedAt_ = clock_();
    return true;
}

FrameSharingDiagnostics PipeWireFrameSharing::diagnostics() const {
    FrameSharingDiagnostics d;
    if (!isEnabled_) {
        return d;
    }
    d.isEnabled = true;
    if (server_) {
        d.serverName = serverName_;
    }
    // Size, count and time outlive a lost server, since only switching on resets them.
    d.isReceiving = isReceiving_;
    if (lastPublishedSize_) {
        d.width = lastPublishedSize_->width;
        d.height = lastPublishedSize_->height;
    }
    d.frames = publishedFrameCount_;
    if (lastPublishedAt_) {
        d.secondsSinceLastFrame = std::max(0.0, clock_() - *lastPublishedAt_);
    }
    return d;
}

}  // namespace lumetra
