#pragma once

#include "Control/ControlBroadcaster.h"
#include "Control/ControlCommand.h"
#include "Control/ControlOutcome.h"
#include "Control/ControlPersistedState.h"
#include "Control/ControlPersistence.h"
#include "Control/ControlPublishedState.h"
#include "Control/ControlRampDriver.h"
#include "Control/ControlRegistry.h"
#include "Control/ReceiverControlling.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/UUID.h"
#include "Styles/PipelineTemplate.h"
#include "Styles/TunableParameter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumetra {

class ClockBus;
class MainQueue;
class PerfSnapshotProviding;
class StreamControlling;
class StylePipeline;
class FrameSharingControlling;
class TemplateStoreControlling;
class TriggerBus;

// What a hub is built over. The referenced objects must outlive the hub.
struct ControlHubServices {
    StylePipeline& pipeline;
    TemplateStoreControlling& templates;
    ReceiverControlling& receiver;
    ClockBus& tempoClock;
    TriggerBus& triggers;
    // The standard one (user defaults, a task scheduler) when none is given.
    std::shared_ptr<ControlPersistence> persistence;
    // MainQueue::shared() when none is given.
    std::shared_ptr<MainQueue> mainQueue;
    // Monotonic seconds for the limits, the throttle, the ramps and the parked sets; the main
    // queue's when none is given.
    MonotonicClock clock;
    // Dates: the log's entries and the pong's server time only.
    WallClock wallClock = systemWallClock();
    ControlRegistry::PairedDeviceName pairedDeviceName;
};

// The one executor of control commands. A command, decoded by a transport or built in the
// application, changes the live stack at once or as a glide, is answered with exactly one
// outcome, logged, broadcast to subscribers as "state.changed" (at most once per 1/30 s, panic
// at once) and, when it changes the live stack, saved as the last known good state, which the
// hub restores when it is made.
//
// Main thread only. Owned through a shared_ptr (make); its queued work holds it weakly. Its
// delayed work (parked "param.set" flushes, the trailing broadcast, the 1/60 s ramp ticker)
// runs on main-queue timers, timed by the injected monotonic clock.
class ControlHub : public ObservableObject, public std::enable_shared_from_this<ControlHub> {
public:
    using ParamSet = ControlCommand::ParamSet;
    using StateSnapshot = ControlEvent::DiscoverReply::StateSnapshot;

    // One logged command.
    struct HubLogEntry {
        UUID id;
        std::chrono::system_clock::time_point at;
        std::optional<UUID> connectionID;
        // The wire type, "param.set".
        std::string commandType;
        std::string commandID;
        // "ack", or the wire string of the error code.
        std::string outcome;
        // The error message of a rejection, at most 1 KiB.
        std::optional<std::string> detail;

        bool operator==(const HubLogEntry&) const = default;
    };

    static constexpr std::size_t recentCommandCapacity = 256;
    static constexpr std::size_t maxDetailBytes = 1024;
    // One accepted "param.set" per path and connection per interval, seconds.
    static constexpr double paramSetInterval = 1.0 / 60.0;
    static constexpr std::size_t maxLimiterKeys = 1024;
    static constexpr std::size_t evictedLimiterKeys = 64;
    // At most one ordinary "state.changed" per interval, seconds.
    static constexpr double stateChangedInterval = 1.0 / 30.0;
    static constexpr std::size_t maxBatchEntries = 256;
    // The tempo a command or a stored stack may set, beats per minute, inclusive.
    static constexpr double minBPM = 20;
    static constexpr double maxBPM = 300;
    static bool isTempoInRange(double bpm) { return bpm >= minBPM && bpm <= maxBPM; }

    // Builds the hub in order (registry, broadcaster, ramps, the first published state), loads
    // and restores the last known good stack, takes the restored state as the baseline, wires
    // the ramps and installs the observers. The restore is neither broadcast nor saved.
    static std::shared_ptr<ControlHub> make(ControlHubServices services);
    ~ControlHub() override;
    ControlHub(const ControlHub&) = delete;
    ControlHub& operator=(const ControlHub&) = delete;

    // --- Execution ---

    // The entry point of the transports: the per-path limit of "param.set" (unless bypassed;
    // with coalesceOnLimit a refused set is parked and applied once its interval has passed),
    // the handler, the log and, for an accepted command of a kind that changes the live stack,
    // the save.
    ControlOutcome applyCommand(const ControlCommand& command,
                                std::optional<UUID> connectionID = std::nullopt,
                                bool coalesceOnLimit = false, bool bypassLimiter = false);
    // What applyCommand does after the handler: logs the outcome and, when it is accepted and
    // the kind saves, schedules the save. The producers that call a handler themselves (MIDI,
    // the panic menu command, the room bridge) call this after it.
    void logAndScheduleSave(const ControlCommand& command, const ControlOutcome& outcome,
                            std::optional<UUID> connectionID = std::nullopt);
    // Whether an accepted command of this kind changes the saved live stack ("trigger.fire"
    // only when named exactly "panic").
    static bool savesState(const ControlCommand& command);

    // Appends one entry (outcome "ack" or an error code's wire string), keeping the newest 256.
    void log(const ControlCommand& command, std::string_view outcome,
             std::optional<std::string_view> detail, std::optional<UUID> connectionID);
    // Oldest first. The hub publishes objectWillChange when it changes.
    std::vector<HubLogEntry> recentCommands() const;

    // The connection part (the identity upper case, or "global"), ":" and the path's canonical
    // form (the text trimmed, whether it parses or not).
    static std::string limiterKey(const ParamSet& command, const std::optional<UUID>& connectionID);

    // --- Handlers ---
    // Each answers one command and neither logs nor saves.

    ControlOutcome handleParamSet(const ParamSet& command, std::optional<UUID> connectionID);
    ControlOutcome handleParamBatch(const ControlCommand::ParamBatch& command);
    ControlOutcome handleStatePatch(const ControlCommand::StatePatch& command);
    ControlOutcome handleTemplateApply(const ControlCommand::TemplateApply& command);
    ControlOutcome handleCameraSwitch(const ControlCommand::CameraSwitch& command);
    ControlOutcome handleCameraScan(const ControlCommand::CameraScan& command);
    ControlOutcome handleCameraMixSet(const ControlCommand::CameraMixSet& command);
    ControlOutcome handleCameraMixToggle(const ControlCommand::CameraMixToggle& command);
    ControlOutcome handleTriggerFire(const ControlCommand::TriggerFire& command);
    ControlOutcome handleClock(const ControlCommand::Clock& command);
    ControlOutcome handlePanic(const ControlCommand::Panic& command);
    ControlOutcome handleHello(const ControlCommand::Hello& command);
    ControlOutcome handlePing(const ControlCommand::Ping& command);
    ControlOutcome handleDiscover(const ControlCommand::DiscoverRequest& command);

    // --- State broadcast ---

    // Reports changed state paths: sent at once when the last event is 1/30 s old or more,
    // else gathered into one trailing event at the end of the window.
    void emitStateChanged(std::span<const std::string_view> paths);
    void emitStateChanged(std::initializer_list<std::string_view> paths) {
        emitStateChanged(std::span<const std::string_view>(paths.begin(), paths.size()));
    }
    // One "state.changed" now with everything pending; at: monotonic seconds.
    void flushStateChanged(double at, bool priority);
    const ControlPublishedState& lastPublished() const { return lastPublished_; }
    // The state of a "state.changed" event; also for a new subscriber's first one.
    static ControlJSON::Object stateDictionary(const StateSnapshot& snapshot) {
        return lumetra::stateDictionary(snapshot);
    }
    const std::vector<std::string>& pendingChangedPaths() const { return pendingChangedPaths_; }

    // --- Last known good state ---

    // The live stack: enabled identifiers in library order (visualizers followed by the media
    // visualizers not loaded yet, ascending) and the tempo.
    ControlPersistedState captureForPersistence() const;
    // Puts a stored stack into the pipeline; unknown identifiers are dropped (media ones wait
    // for their media), a tempo outside 20 to 300 is ignored.
    void restoreFrom(const ControlPersistedState& state);
    ControlPersistence& persistence() { return *persistence_; }

    // --- Collaborators ---

    ControlBroadcaster& broadcaster() { return broadcaster_; }
    ControlRegistry& registry() { return registry_; }
    ControlRampDriver& ramps() { return ramps_; }
    // Assigned by the application after construction; each assignment rebinds the
    // observation and broadcasts the state if it changed.
    void setSyphon(std::shared_ptr<FrameSharingControlling> syphon);
    void setStream(std::shared_ptr<StreamControlling> stream);
    // Only kept, for the transports.
    std::weak_ptr<PerfSnapshotProviding> perfProvider;

    // The monotonic time of the last accepted "param.set" under a limiter key.
    std::optional<double> lastAcceptedAt(const ParamSet& command,
                                         const std::optional<UUID>& connectionID) const;
    std::size_t limiterKeyCount() const { return lastAcceptedAt_.size(); }
    std::size_t parkedParamSetCount() const { return coalescedParamSets_.size(); }

private:
    // A limiter key: the connection (none is "global") and the trimmed path.
    struct LimiterKey {
        std::optional<UUID> connection;
        std::string path;
    };
    struct LimiterKeyView {
        const std::optional<UUID>& connection;
        std::string_view path;
    };
    struct LimiterKeyLess {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            if (a.connection != b.connection) {
                return a.connection < b.connection;
            }
            return std::string_view(a.path) < std::string_view(b.path);
        }
    };
    struct ParkedParamSet {
        ParamSet command;
        std::optional<UUID> connectionID;
    };

    // A "param.set" or batch entry checked against what exists now, ready to commit. Its texts
    // point into the command.
    struct ResolvedParam {
        enum class Kind { bpm, number, toggle, safety, syphon, stream, renderScale, cameraPaused };
        Kind kind = Kind::bpm;
        double value = 0;
        bool on = false;
        // The canonical path of a number; the look of a toggle; the identity of a pause;
        // "blackout" or "freeze".
        std::string_view wire;
        std::string_view subject;
        ControlRegistry::LookKind lookKind = ControlRegistry::LookKind::style;
        std::optional<TunableParameter> parameter;
        int renderScaleCode = 0;
    };
    using Shadows = std::vector<std::pair<std::string_view, double>>;
    using Resolution = std::variant<ResolvedParam, ControlError>;

    explicit ControlHub(ControlHubServices services);
    void start();

    std::optional<ControlOutcome> checkPathLimit(const ParamSet& command,
                                                 const std::optional<UUID>& connectionID,
                                                 bool coalesceOnLimit);
    void recordAcceptance(const ParamSet& command, const std::optional<UUID>& connectionID);
    void scheduleCoalescedFlush(const LimiterKeyView& key, double lastAccepted);
    void flushCoalescedParamSets();
    ControlOutcome dispatch(const ControlCommand& command, const std::optional<UUID>& connectionID);
    void appendLogEntry(std::string_view commandType, std::string_view commandID,
                        std::string_view outcome, std::optional<std::string_view> detail,
                        const std::optional<UUID>& connectionID);
    UUID nextLogID();

    Resolution resolveParam(const ControlAddress& address, std::string_view path, double value,
                            RampMode mode, const std::string& requestID, Shadows& shadows);
    // None, or the text of a stream that failed to start.
    std::optional<std::string> commit(const ResolvedParam& resolved,
                                      const std::optional<ControlRamp>& ramp);
    bool applyRampValue(const std::string& path, double value);
    void applyTemplate(const PipelineTemplate& pipelineTemplate, const ControlRamp& transition);

    void mergePendingChangedPaths(std::span<const std::string_view> paths);
    void scheduleTrailingStateChangedFlushIfNeeded(double windowStart);
    void observeStateForBroadcast();
    void postStateComparison();
    void compareStateAndEmit();

    void observePipelineForPersistence();
    // Captures the stack unless it is unchanged since the last capture, and schedules it.
    void scheduleSaveOfLiveStack();
    bool liveStackMatches(const ControlPersistedState& state) const;

    ControlHubServices services_;
    StylePipeline& pipeline_;
    TemplateStoreControlling& templates_;
    ReceiverControlling& receiver_;
    std::shared_ptr<MainQueue> mainQueue_;
    MonotonicClock clock_;
    ControlRegistry registry_;
    ControlBroadcaster broadcaster_;
    std::shared_ptr<ControlPersistence> persistence_;
    ControlRampDriver ramps_;
    std::shared_ptr<FrameSharingControlling> syphon_;
    std::shared_ptr<StreamControlling> stream_;

    // Per-path limit and parked sets.
    std::map<LimiterKey, double, LimiterKeyLess> lastAcceptedAt_;
    std::map<LimiterKey, ParkedParamSet, LimiterKeyLess> coalescedParamSets_;
    std::set<LimiterKey, LimiterKeyLess> coalesceFlushScheduled_;

    // The log: a ring once full, oldest at logHead_. A slot keeps the storage of its texts,
    // the detail's too while its entry has none.
    struct LogSlot {
        HubLogEntry entry;
        std::string detail;
        bool hasDetail = false;
    };
    std::vector<LogSlot> log_;
    std::size_t logHead_ = 0;
    std::uint64_t logIDState_ = 0;

    // Broadcast.
    ControlPublishedState lastPublished_;
    std::optional<double> lastStateChangedEmitAt_;
    std::vector<std::string> pendingChangedPaths_;
    TimerHandle trailingStateChangedFlush_;
    bool comparisonPosted_ = false;
    Subscription pipelineObservation_;
    Subscription stateObservation_;
    Subscription renderScaleObservation_;
    Subscription receiverObservation_;
    Subscription syphonObservation_;
    Subscription streamObservation_;

    // Persistence: the four observed values, and the last capture.
    struct ObservedStack {
        std::set<std::string, std::less<>> styles;
        std::set<std::string, std::less<>> effects;
        std::set<std::string, std::less<>> visualizers;
        double bpm = 0;
    };
    ObservedStack observedStack_;
    std::optional<ControlPersistedState> lastCapture_;

    // Scratch of the parameter commands, reused so that a steady stream allocates little.
    Shadows shadows_;
    std::vector<ResolvedParam> resolvedBatch_;
};

}  // namespace lumetra
