/*
 * Runs control commands against the live style pipeline, answers with an ack or an error, and logs
 * the result. A command passes the per-path limit, then its handler, then the log, which also
 * schedules a save for the kinds that need one. A "param.set" refused for coming too soon can be
 * parked and run later from the main queue. The enabled looks and the tempo are restored during
 * construction and saved again when a command or an observed pipeline change calls for it. Queue
 * tasks and observers hold the hub weakly, so they don't keep it alive.
 */
#include "Control/ControlHub.h"

#include "Control/ControlHubReplies.h"
#include "Control/FrameSharingControlling.h"
#include "Control/StreamControlling.h"

#include "LiveStack/StylePipeline.h"
#include "Media/MediaItem.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Text/UTF8Prefix.h"

#include <algorithm>

namespace lumetra {

namespace {

// Fills in the services left empty. The queue comes first because the default clock captures it
// and reads its time, so that delays and timestamps share one time base.
ControlHubServices completed(ControlHubServices services) {
    if (!services.mainQueue) {
        services.mainQueue = MainQueue::sharedPointer();
    }
    if (!services.clock) {
        services.clock = [queue = services.mainQueue] { return queue->now(); };
    }
    if (!services.persistence) {
        services.persistence = ControlPersistence::make({});
    }
    return services;
}

std::uint64_t secureSeed() {
    std::uint64_t seed = 0;
    // Shifts the bytes in from the right, the first ending up highest: 0x12 followed by 0x34 gives
    // 0x1234 after two rounds.
    for (const std::uint8_t byte : secureRandomBytes(sizeof seed)) {
        seed = (seed << 8) | byte;
    }
    return seed;
}

ControlError rateLimited(const ControlCommand::ParamSet& command) {
    return ControlError{command.id, ControlErrorCode::rateLimited,
                        "param.set on " + command.path + " exceeds 60 Hz", std::nullopt};
}

}  // namespace

// --- Construction ---

std::shared_ptr<ControlHub> ControlHub::make(ControlHubServices services) {
    // Two steps, because weak_from_this() gives an empty pointer until a shared_ptr owns the hub.
    // Callbacks connected in the constructor would never find it.
    std::shared_ptr<ControlHub> hub(new ControlHub(completed(std::move(services))));
    hub->start();
    return hub;
}

// Takes services that went through `completed`, as the queue is dereferenced and the clock and
// persistence are used without a check. The stored stack is restored before `start` connects the
// observers, so the restore itself triggers neither a save nor a broadcast through them.
ControlHub::ControlHub(ControlHubServices services)
    : services_(std::move(services)),
      pipeline_(services_.pipeline),
      templates_(services_.templates),
      receiver_(services_.receiver),
      mainQueue_(services_.mainQueue),
      clock_(services_.clock),
      registry_({.pipeline = pipeline_,
                 .templates = templates_,
                 .receiver = receiver_,
                 .pairedDeviceName = services_.pairedDeviceName}),
      persistence_(services_.persistence),
      ramps_(*mainQueue_, clock_),
      logIDState_(secureSeed()) {
    log_.reserve(recentCommandCapacity);
    lastPublished_ = ControlPublishedState::of(registry_.snapshotState());
    // A failed or absent load, or a file of another version, leaves the pipeline's present stack
    // as it is. The number must agree with the one `captureForPersistence` writes, or saved states
    // would no longer be restored.
    auto stored = persistence_->load();
    if (stored.kind() == ControlPersistence::File::LoadResult::Kind::loaded &&
        stored.value()->version == 1) {
        restoreFrom(*stored.value());
    }
    // The restored stack is the baseline: it is not broadcast as a change.
    lastPublished_ = ControlPublishedState::of(registry_.snapshotState());
}

void ControlHub::start() {
    std::weak_ptr<ControlHub> weak = weak_from_this();
    // The hub owns ramps_, so a callback holding a shared pointer would form a cycle and keep both
    // alive. A false result here also covers a hub that is gone.
    ramps_.setApply([weak](const std::string& path, double value) {
        auto hub = weak.lock();
        return hub && hub->applyRampValue(path, value);
    });
    ramps_.setOnStep(
        [weak](const std::vector<std::string>& stepped, const std::vector<std::string>&) {
            auto hub = weak.lock();
            if (!hub) {
                return;
            }
            // Observers are told once for the whole step, however many paths moved in it. The
            // tempo also gets its own state event when it is among them.
            hub->pipeline_.notifyChange();
            if (std::find(stepped.begin(), stepped.end(), "pipeline.bpm") != stepped.end()) {
                hub->emitStateChanged({"pipeline.bpm"});
            }
        });
    observePipelineForPersistence();
    observeStateForBroadcast();
}

ControlHub::~ControlHub() = default;

void ControlHub::setSyphon(std::shared_ptr<FrameSharingControlling> syphon) {
    syphon_ = std::move(syphon);
    registry_.syphon = syphon_;
    // The old observation is dropped before the new source is connected, so a replaced source can
    // no longer post comparisons. A null source simply leaves none.
    syphonObservation_.reset();
    if (syphon_) {
        syphonObservation_ = syphon_->isEnabledChanges().connect([weak = weak_from_this()](bool) {
            if (auto hub = weak.lock()) {
                hub->postStateComparison();
            }
        });
    }
    // Compares at once, since swapping or removing the source can change the published state
    // without any signal from it. Later switches of the source go through a posted comparison.
    compareStateAndEmit();
}

void ControlHub::setStream(std::shared_ptr<StreamControlling> stream) {
    stream_ = std::move(stream);
    registry_.stream = stream_;
    streamObservation_.reset();
    if (stream_) {
        streamObservation_ = stream_->isOnChanges().connect([weak = weak_from_this()](bool) {
            if (auto hub = weak.lock()) {
                hub->postStateComparison();
            }
        });
    }
    compareStateAndEmit();
}

// --- Execution ---

bool ControlHub::savesState(const ControlCommand& command) {
    using Kind = ControlCommand::Kind;
    switch (command.kind()) {
        case Kind::statePatch:
        case Kind::templateApply:
        case Kind::paramSet:
        case Kind::paramBatch:
        case Kind::clock:
        case Kind::panic:
            return true;
        case Kind::triggerFire:
            // A trigger is saved only under this one name, which makes it count like the "panic"
            // command itself.
            return command.get<ControlCommand::TriggerFire>()->name == "panic";
        default:
            return false;
    }
}

ControlOutcome ControlHub::applyCommand(const ControlCommand& command,
                                        std::optional<UUID> connectionID, bool coalesceOnLimit,
                                        bool bypassLimiter) {
    // Only "param.set" is limited; for other kinds the pointer is null. A bypassing caller skips
    // both the refusal and the parking.
    if (const auto* set = command.get<ParamSet>(); set && !bypassLimiter) {
        if (auto refused = checkPathLimit(*set, connectionID, coalesceOnLimit)) {
            // Logged before the return, because the move below empties the outcome that the
            // message is read from.
            log(command, rawValue(ControlErrorCode::rateLimited), refused->error()->message,
                connectionID);
            return std::move(*refused);
        }
    }
    ControlOutcome outcome = dispatch(command, connectionID);
    logAndScheduleSave(command, outcome, connectionID);
    return outcome;
}

// Errors are logged under their wire code with the message as detail, and never lead to a save. A
// success is logged as "ack" without detail, then saved if its kind asks for it.
void ControlHub::logAndScheduleSave(const ControlCommand& command, const ControlOutcome& outcome,
                                    std::optional<UUID> connectionID) {
    if (const ControlError* error = outcome.error()) {
        log(command, rawValue(error->code), error->message, connectionID);
        return;
    }
    log(command, "ack", std::nullopt, connectionID);
    if (savesState(command)) {
        scheduleSaveOfLiveStack();
    }
}

ControlOutcome ControlHub::dispatch(const ControlCommand& command,
                                    const std::optional<UUID>& connectionID) {
    using C = ControlCommand;
    return std::visit(
        [&](const auto& payload) -> ControlOutcome {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, C::Hello>) {
                return handleHello(payload);
            } else if constexpr (std::is_same_v<T, C::DiscoverRequest>) {
                return handleDiscover(payload);
            } else if constexpr (std::is_same_v<T, C::StatePatch>) {
                return handleStatePatch(payload);
            } else if constexpr (std::is_same_v<T, C::TemplateApply>) {
                return handleTemplateApply(payload);
            } else if constexpr (std::is_same_v<T, C::ParamSet>) {
                return handleParamSet(payload, connectionID);
            } else if constexpr (std::is_same_v<T, C::ParamBatch>) {
                return handleParamBatch(payload);
            } else if constexpr (std::is_same_v<T, C::CameraSwitch>) {
                return handleCameraSwitch(payload);
            } else if constexpr (std::is_same_v<T, C::CameraScan>) {
                return handleCameraScan(payload);
            } else if constexpr (std::is_same_v<T, C::CameraMixSet>) {
                return handleCameraMixSet(payload);
            } else if constexpr (std::is_same_v<T, C::CameraMixToggle>) {
                return handleCameraMixToggle(payload);
            } else if constexpr (std::is_same_v<T, C::TriggerFire>) {
                return handleTriggerFire(payload);
            } else if constexpr (std::is_same_v<T, C::Clock>) {
                return handleClock(payload);
            } else if constexpr (std::is_same_v<T, C::Panic>) {
                return handlePanic(payload);
            } else if constexpr (std::is_same_v<T, C::Subscribe>) {
                // The topics are the transport's business.
                return ControlHubReplies::ack(payload.id);
            } else {
                // Keeps the chain complete: a new payload type without a branch of its own stops
                // the build here instead of being treated as a ping.
                static_assert(std::is_same_v<T, C::Ping>);
                return handlePing(payload);
            }
        },
        command.payload());
}

// --- The log ---

UUID ControlHub::nextLogID() {
    // splitmix64 from a secure seed: unique enough to tell entries apart, and cheaper per
    // command than the secure generator.
    std::array<std::uint8_t, 16> bytes{};
    // Each round advances the state by a fixed step, mixes a copy of it and stores the 64 bits
    // with the lowest byte first, so two rounds fill the 16 bytes.
    for (int half = 0; half < 2; ++half) {
        std::uint64_t z = (logIDState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) {
            bytes[half * 8 + i] = static_cast<std::uint8_t>(z >> (8 * i));
        }
    }
    // Sets the version 4 and variant bits of a random UUID and keeps the rest: 0xAB in byte 6
    // becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

// Writes into a ring: slots are added until the capacity is reached, and from then on logHead_
// marks the oldest one, which is overwritten. A reused slot still holds its old values, so every
// field must be set here, the empty ones too.
void ControlHub::appendLogEntry(std::string_view commandType, std::string_view commandID,
                                std::string_view outcome, std::optional<std::string_view> detail,
                                const std::optional<UUID>& connectionID) {
    LogSlot* slot = nullptr;
    if (log_.size() < recentCommandCapacity) {
        slot = &log_.emplace_back();
    } else {
        // The oldest slot, reused with the storage its texts already have.
        slot = &log_[logHead_];
        logHead_ = (logHead_ + 1) % recentCommandCapacity;
    }
    HubLogEntry& entry = slot->entry;
    entry.id = nextLogID();
    entry.at = services_.wallClock();
    entry.connectionID = connectionID;
    entry.commandType.assign(commandType);
    entry.commandID.assign(commandID);
    entry.outcome.assign(outcome);
    // A separate flag, as an empty text alone couldn't tell an empty detail from none. The text is
    // cut at maxDetailBytes without splitting a UTF-8 character.
    slot->hasDetail = detail.has_value();
    slot->detail.assign(detail ? utf8Prefix(*detail, maxDetailBytes) : std::string_view());
    publishChange();
}

void ControlHub::log(const ControlCommand& command, std::string_view outcome,
                     std::optional<std::string_view> detail, std::optional<UUID> connectionID) {
    appendLogEntry(command.typeString(), command.id(), outcome, detail, connectionID);
}

std::vector<ControlHub::HubLogEntry> ControlHub::recentCommands() const {
    std::vector<HubLogEntry> entries;
    entries.reserve(log_.size());
    for (std::size_t i = 0; i < log_.size(); ++i) {
        // Gives the entries from oldest to newest. While the ring is filling, logHead_ is 0 and
        // this is plain order; with 4 full slots and logHead_ at 1 it reads 1, 2, 3, 0. An empty
        // log never reaches the modulo.
        const LogSlot& slot = log_[(logHead_ + i) % log_.size()];
        HubLogEntry& entry = entries.emplace_back(slot.entry);
        if (slot.hasDetail) {
            entry.detail = slot.detail;
        }
    }
    return entries;
}

// --- Per-path limit and parked sets ---

std::string ControlHub::limiterKey(const ParamSet& command,
                                   const std::optional<UUID>& connectionID) {
    // Commands without a connection share the name "global", so a "pipeline.bpm" set gives
    // "global:pipeline.bpm".
    return (connectionID ? connectionID->string() : std::string("global")) + ":" +
           std::string(ControlAddress::trimmed(command.path));
}

std::optional<double> ControlHub::lastAcceptedAt(const ParamSet& command,
                                                 const std::optional<UUID>& connectionID) const {
    const auto found =
        lastAcceptedAt_.find(LimiterKeyView{connectionID, ControlAddress::trimmed(command.path)});
    return found == lastAcceptedAt_.end() ? std::nullopt : std::optional(found->second);
}

// None means that the command may run. A path not yet recorded for this connection passes, and so
// does a command exactly one interval after the last. Acceptance isn't recorded here, so a refused
// command doesn't push the next allowed time further away.
std::optional<ControlOutcome> ControlHub::checkPathLimit(const ParamSet& command,
                                                         const std::optional<UUID>& connectionID,
                                                         bool coalesceOnLimit) {
    // The view borrows the path from the command, which saves an allocation per lookup. Whatever
    // is stored must be an owning LimiterKey, as the insertions below make it.
    const LimiterKeyView key{connectionID, ControlAddress::trimmed(command.path)};
    const auto found = lastAcceptedAt_.find(key);
    if (found == lastAcceptedAt_.end() || clock_() >= found->second + paramSetInterval) {
        return std::nullopt;
    }
    if (coalesceOnLimit) {
        auto parked = coalescedParamSets_.find(key);
        if (parked == coalescedParamSets_.end()) {
            coalescedParamSets_.emplace(LimiterKey{connectionID, std::string(key.path)},
                                        ParkedParamSet{command, connectionID});
        } else {
            // The newest value replaces the parked one, so of a fast sweep only the last refused
            // position is applied.
            parked->second = ParkedParamSet{command, connectionID};
        }
        scheduleCoalescedFlush(key, found->second);
    }
    // The sender gets the error even when its set was parked, and hears nothing more about it
    // later.
    return ControlOutcome::rejected(rateLimited(command));
}

void ControlHub::recordAcceptance(const ParamSet& command,
                                  const std::optional<UUID>& connectionID) {
    const LimiterKeyView key{connectionID, ControlAddress::trimmed(command.path)};
    const double now = clock_();
    // A known path only gets a new time. The table can't grow on this branch, so the size check
    // below is needed only after an insertion.
    if (auto found = lastAcceptedAt_.find(key); found != lastAcceptedAt_.end()) {
        found->second = now;
        return;
    }
    lastAcceptedAt_.emplace(LimiterKey{connectionID, std::string(key.path)}, now);
    if (lastAcceptedAt_.size() <= maxLimiterKeys) {
        return;
    }
    // A controller sweeping many paths cannot grow the table: the oldest go in one batch.
    std::vector<decltype(lastAcceptedAt_)::iterator> byAge;
    byAge.reserve(lastAcceptedAt_.size());
    for (auto it = lastAcceptedAt_.begin(); it != lastAcceptedAt_.end(); ++it) {
        byAge.push_back(it);
    }
    // Moves the oldest evictedLimiterKeys entries to the front without sorting the rest, which is
    // cheaper than a full sort. That count must not exceed the table's size. Removing a batch
    // means the next new paths don't each pay for this pass.
    std::nth_element(byAge.begin(), byAge.begin() + evictedLimiterKeys, byAge.end(),
                     [](const auto& a, const auto& b) { return a->second < b->second; });
    // Erases through iterators collected earlier, so the table must be a container whose erase
    // leaves the other iterators valid.
    for (std::size_t i = 0; i < evictedLimiterKeys; ++i) {
        lastAcceptedAt_.erase(byAge[i]);
    }
}

void ControlHub::scheduleCoalescedFlush(const LimiterKeyView& key, double lastAccepted) {
    // One task per key is enough, since it takes whatever value is parked when it runs. Further
    // refusals only replace that value.
    if (coalesceFlushScheduled_.contains(key)) {
        return;
    }
    coalesceFlushScheduled_.emplace(LimiterKey{key.connection, std::string(key.path)});
    // Waits for the rest of the interval: with an interval of 0.020 s and a set accepted 0.005 s
    // ago, the delay is 0.015 s. The floor of zero covers an interval that ran out since the
    // check.
    const double delay = std::max(0.0, paramSetInterval - (clock_() - lastAccepted));
    mainQueue_->postAfter(delay, weak_from_this(),
                          [](ControlHub& hub) { hub.flushCoalescedParamSets(); });
}

void ControlHub::flushCoalescedParamSets() {
    // Every parked set goes, whichever key's task runs.
    auto parked = std::exchange(coalescedParamSets_, {});
    coalesceFlushScheduled_.clear();
    for (const auto& [key, entry] : parked) {
        // Calls the handler directly, past checkPathLimit, so a parked set can't be refused by the
        // limit and parked again.
        const ControlOutcome outcome = handleParamSet(entry.command, entry.connectionID);
        // Its sender was already answered "error.rate_limited"; nothing is sent now.
        const ControlError* error = outcome.error();
        appendLogEntry(ControlCommand::typeString(ControlCommand::Kind::paramSet), entry.command.id,
                       error ? rawValue(error->code) : "ack",
                       error ? std::optional<std::string_view>(error->message) : std::nullopt,
                       entry.connectionID);
        if (!error) {
            scheduleSaveOfLiveStack();
        }
    }
}

// --- Last known good state ---

ControlPersistedState ControlHub::captureForPersistence() const {
    ControlPersistedState state;
    auto collect = [](const auto& looks, const auto& enabled, std::vector<std::string>& ids) {
        for (const auto& look : looks) {
            if (enabled.contains(look->id())) {
                ids.emplace_back(look->id());
            }
        }
    };
    collect(pipeline_.styles(), pipeline_.enabledStyleIDs(), state.styleIDs);
    collect(pipeline_.effects(), pipeline_.enabledEffectIDs(), state.effectIDs);
    collect(pipeline_.visualizers(), pipeline_.enabledVisualizerIDs(), state.visualizerIDs);
    const auto& pending = pipeline_.pendingMediaVisualizerIDs();
    state.visualizerIDs.insert(state.visualizerIDs.end(), pending.begin(), pending.end());
    state.bpm = pipeline_.bpm();
    state.version = 1;
    return state;
}

// `at` counts how many stored ids were matched so far. With "a" and "b" stored but only "a"
// enabled, the walk succeeds with a count of 1, and the size check against 2 finds the difference.
bool ControlHub::liveStackMatches(const ControlPersistedState& state) const {
    // The capture, compared as it would be built, without building it.
    auto matches = [](const auto& looks, const auto& enabled, const std::vector<std::string>& ids,
                      std::size_t& at) {
        for (const auto& look : looks) {
            if (enabled.contains(look->id())) {
                if (at == ids.size() || ids[at] != look->id()) {
                    return false;
                }
                ++at;
            }
        }
        return true;
    };
    std::size_t styles = 0;
    std::size_t effects = 0;
    std::size_t visualizers = 0;
    if (state.bpm != pipeline_.bpm() ||
        !matches(pipeline_.styles(), pipeline_.enabledStyleIDs(), state.styleIDs, styles) ||
        styles != state.styleIDs.size() ||
        !matches(pipeline_.effects(), pipeline_.enabledEffectIDs(), state.effectIDs, effects) ||
        effects != state.effectIDs.size() ||
        !matches(pipeline_.visualizers(), pipeline_.enabledVisualizerIDs(), state.visualizerIDs,
                 visualizers)) {
        return false;
    }
    const auto& pending = pipeline_.pendingMediaVisualizerIDs();
    // The visualizer list has a tail of pending ids, so its length is checked only here. With 2
    // enabled and 1 pending, it must hold 3 ids, the third being the pending one. The length test
    // comes first and keeps std::equal inside the list.
    return state.visualizerIDs.size() == visualizers + pending.size() &&
           std::equal(pending.begin(), pending.end(), state.visualizerIDs.begin() + visualizers);
}

void ControlHub::scheduleSaveOfLiveStack() {
    // Builds a new capture only when the stack differs from the last one. The save is requested
    // either way.
    if (!lastCapture_ || !liveStackMatches(*lastCapture_)) {
        lastCapture_ = captureForPersistence();
    }
    persistence_->scheduleSave(*lastCapture_);
}

void ControlHub::observePipelineForPersistence() {
    // Takes the present stack as the baseline, so the first signal after the start counts only if
    // something differs from it.
    observedStack_ = {pipeline_.enabledStyleIDs(), pipeline_.enabledEffectIDs(),
                      pipeline_.enabledVisualizerIDs(), pipeline_.bpm()};
    pipelineObservation_ = pipeline_.objectWillChange().connect([weak = weak_from_this()] {
        auto hub = weak.lock();
        if (!hub) {
            return;
        }
        const StylePipeline& pipeline = hub->pipeline_;
        ObservedStack& seen = hub->observedStack_;
        // The signal also comes for changes that aren't saved, so the sets and the tempo are
        // compared first, and copied only when one of them moved.
        if (seen.styles == pipeline.enabledStyleIDs() &&
            seen.effects == pipeline.enabledEffectIDs() &&
            seen.visualizers == pipeline.enabledVisualizerIDs() && seen.bpm == pipeline.bpm()) {
            return;
        }
        seen = {pipeline.enabledStyleIDs(), pipeline.enabledEffectIDs(),
                pipeline.enabledVisualizerIDs(), pipeline.bpm()};
        hub->scheduleSaveOfLiveStack();
    });
}

// Applies a stored stack to the looks that exist now. Ids of unknown styles and effects are
// dropped, so a stored look that has since been removed doesn't block the rest.
void ControlHub::restoreFrom(const ControlPersistedState& state) {
    using IDSet = StylePipeline::IDSet;
    auto idsOf = [](const auto& looks) {
        IDSet ids;
        for (const auto& look : looks) {
            ids.emplace(look->id());
        }
        return ids;
    };
    const IDSet knownStyles = idsOf(pipeline_.styles());
    const IDSet knownEffects = idsOf(pipeline_.effects());
    const IDSet knownVisualizers = idsOf(pipeline_.visualizers());
    auto known = [](const std::vector<std::string>& stored, const IDSet& ids) {
        IDSet kept;
        for (const auto& id : stored) {
            if (ids.contains(id)) {
                kept.insert(id);
            }
        }
        return kept;
    };

    pipeline_.relinquishAutoSmartMode();
    IDSet styles = known(state.styleIDs, knownStyles);
    // With no stored style left, the passthrough style is enabled, so the style set is never
    // restored empty.
    if (styles.empty()) {
        styles.emplace(StylePipeline::passthroughID);
    }
    pipeline_.setEnabledStyleIDs(std::move(styles));
    pipeline_.setEnabledEffectIDs(known(state.effectIDs, knownEffects));

    IDSet visualizers;
    IDSet pendingMedia;
    constexpr std::string_view legacyMedia = "media:";
    // Ids with the older "media:" prefix are first converted to stable ids. A known id is enabled;
    // an unknown one starting with "media-" is kept as pending, since its visualizer may not be
    // there yet; other unknown ids are dropped.
    for (const auto& stored : state.visualizerIDs) {
        std::string id =
            stored.starts_with(legacyMedia)
                ? MediaItem::stableID(std::string_view(stored).substr(legacyMedia.size()))
                : stored;
        if (knownVisualizers.contains(id)) {
            visualizers.insert(std::move(id));
        } else if (id.starts_with("media-")) {
            pendingMedia.insert(std::move(id));
        }
    }
    pipeline_.setEnabledVisualizerIDs(std::move(visualizers));
    pipeline_.setPendingMediaVisualizerIDs(std::move(pendingMedia));
    // A stored tempo outside the range is skipped, and the pipeline keeps the one it has.
    if (isTempoInRange(state.bpm)) {
        pipeline_.setBPM(state.bpm);
    }
}

}  // namespace lumetra
