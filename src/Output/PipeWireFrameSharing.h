#pragma once

#include "Control/FrameSharingControlling.h"
#include "Output/FrameSharingOutput.h"
#include "Platform/Media/PipeWireVideoSource.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class MainQueue;
class UserDefaults;

// One running server: the PipeWire video source in the application, a double in tests.
class FrameSharingServer {
public:
    virtual ~FrameSharingServer() = default;
    // A consumer is linked and frames flow. Main thread.
    virtual bool hasClients() = 0;
    // Hands a frame over; its inFlight count drops once the server copied or dropped it.
    virtual void publish(PipeWireVideoSource::Frame frame) = 0;
    // Removes the node from the graph; called once.
    virtual void stop() = 0;
};

// Counts the frames handed to one server lifetime and not yet copied or dropped. Each server
// has its own; a stopped server is released once its count is back at 0.
struct PublishGate {
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);
};

struct FrameSharingDiagnostics {
    bool isEnabled = false;
    std::optional<std::string> serverName;
    bool isReceiving = false;
    int width = 0;
    int height = 0;
    std::int64_t frames = 0;
    std::optional<double> secondsSinceLastFrame;

    // One line for the diagnostics report.
    std::string summary() const;
    friend bool operator==(const FrameSharingDiagnostics&,
                           const FrameSharingDiagnostics&) = default;
};

// Publishes the program picture to other programs on this computer as the PipeWire video
// source "Lumetra Program" (the design's Syphon server): at most one frame per display tick and
// only while a consumer is linked. The switch survives relaunch under "lumetra.output.syphon".
// The frame is the tick's shared program frame; the server's loop thread copies it. Main
// thread.
class PipeWireFrameSharing final : public FrameSharingOutput,
                                   public FrameSharingControlling,
                                   public ObservableObject {
public:
    static constexpr const char* enabledKey = "lumetra.output.syphon";
    static constexpr const char* sharedServerName = "Lumetra Program";

    struct OutputState {
        bool testPattern = false;
        bool blackout = false;
        friend bool operator==(const OutputState&, const OutputState&) = default;
    };
    struct PixelSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };
    // Makes a server of that name at an initial size; onLost may be called on any thread when
    // the server goes away by itself. None when it cannot start.
    using MakeServer = std::function<std::unique_ptr<FrameSharingServer>(
        const std::string& name, PixelSize size, std::function<void()> onLost)>;
    // The colour-bar test pattern as RGBA rows at a size; empty without a GPU.
    using RenderTestPattern = std::function<std::vector<std::uint8_t>(PixelSize)>;

    PipeWireFrameSharing(UserDefaults& defaults, std::string serverName, MonotonicClock clock,
                         MakeServer makeServer, MainQueue& mainQueue,
                         RenderTestPattern renderTestPattern = {});
    ~PipeWireFrameSharing() override;

    // The standard defaults, "Lumetra Program", the system uptime and PipeWire.
    static std::shared_ptr<PipeWireFrameSharing> shared();
    // A server on the session's PipeWire daemon.
    static MakeServer pipeWireServer();

    // Installed by the application when the main window first appears.
    std::function<OutputState()> outputState;

    // FrameSharingControlling
    bool isEnabled() const override { return isEnabled_; }
    void setEnabled(bool enabled) override;
    Signal<bool>& isEnabledChanges() override { return isEnabledChanges_; }

    // FrameSharingOutput
    Signal<>& enabledChanged() override { return enabledChanged_; }
    bool hasServer() const override { return server_ != nullptr; }
    std::optional<std::int64_t> claimedTick() const override { return claimedTick_; }
    void setClaimedTick(std::int64_t tick) override { claimedTick_ = tick; }
    bool serverHasClients() override;
    bool isReceiving() const override { return isReceiving_; }
    void setReceiving(bool receiving) override;
    bool publish(const std::optional<ProgramFrame>& frame) override;

    std::int64_t publishedFrameCount() const { return publishedFrameCount_; }
    std::optional<PixelSize> lastPublishedSize() const { return lastPublishedSize_; }
    const std::string& serverName() const { return serverName_; }
    FrameSharingDiagnostics diagnostics() const;
    // Frames of the current server still in the hands of its loop thread.
    int inFlight() const { return gate_.inFlight->load(); }

    // A frame's pixel size: none without pixels, for an empty, infinite or non-finite extent,
    // or a side (rounded) outside 1...16384.
    static std::optional<PixelSize> pixelSize(const std::optional<ProgramFrame>& frame);

    static constexpr double retireGraceSeconds = 0.15;
    static constexpr double retirePollSeconds = 0.02;
    static constexpr double retireLimitSeconds = 2.0;

private:
    void startServer();
    void stopServer();
    void serverLost(std::uint64_t generation);
    static void retire(MainQueue& queue, std::shared_ptr<FrameSharingServer> server,
                       PublishGate gate, double startedAt, bool graceRunning);
    const std::vector<std::uint8_t>& testPatternPixels(PixelSize size);

    UserDefaults& defaults_;
    std::string serverName_;
    MonotonicClock clock_;
    MakeServer makeServer_;
    MainQueue& mainQueue_;
    RenderTestPattern renderTestPattern_;
    bool isEnabled_ = false;
    bool isReceiving_ = false;
    std::shared_ptr<FrameSharingServer> server_;
    std::int64_t publishedFrameCount_ = 0;
    std::optional<PixelSize> lastPublishedSize_;
    std::optional<double> lastPublishedAt_;
    std::optional<std::int64_t> claimedTick_;
    PublishGate gate_;
    std::uint64_t serverGeneration_ = 0;
    // The test pattern, rendered once per frame size; shared with frames in flight.
    std::optional<PixelSize> testPatternSize_;
    std::shared_ptr<const std::vector<std::uint8_t>> testPattern_;
    Signal<> enabledChanged_;
    Signal<bool> isEnabledChanges_;
    // Held weakly by the loss report from the server's thread.
    std::shared_ptr<PipeWireFrameSharing*> self_;
};

}  // namespace lumetra
