/*
 * Directs the show on a repeating timer: each tick reads a beat clock, from the audio when its
 * grid is stable and otherwise from the pipeline's tempo, and eases the virtual camera's zoom.
 * When a bar boundary has passed, it may switch the camera, change the style and visualizer, or
 * both, with the choices drawn by AutoSmartChoreography. Cooldowns, bar counts and the last moves
 * live in members between ticks. The looks found on the first enabled tick are kept aside, and
 * teardown puts them back when the mode is turned off.
 */
#include "LiveStack/AutoSmartModeDirector.h"

#include "Effects/CameraMovementEffect.h"
#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Styles/PlainParameter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace lumetra {

namespace {

constexpr std::string_view cameraMovementID = "camera-movement";
constexpr std::array<std::string_view, 3> boldMirrorStyles = {"mirror-h", "mirror-v",
                                                              "quad-mirror"};

// The engine sits behind a shared pointer so that copies of the returned function advance one
// sequence; an engine held by value would be copied too, and each copy would repeat the same
// numbers.
AutoSmartDraw systemDraw() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
}

// Null when the pipeline has no effect of that id or the effect is of another type, so callers
// must check it.
CameraMovementEffect* cameraMovement(StylePipeline& pipeline) {
    for (const auto& effect : pipeline.effects()) {
        if (effect->id() == cameraMovementID) {
            return dynamic_cast<CameraMovementEffect*>(effect.get());
        }
    }
    return nullptr;
}

template <typename Look>
const Look* lookNamed(const std::vector<std::shared_ptr<Look>>& looks, std::string_view id) {
    for (const auto& look : looks) {
        if (look->id() == id) {
            return look.get();
        }
    }
    return nullptr;
}

// A missing entry means 0, which matches decay() erasing entries once they run out.
int cooldownOf(const std::map<std::string, int, std::less<>>& cooldowns, std::string_view id) {
    const auto found = cooldowns.find(id);
    return found == cooldowns.end() ? 0 : found->second;
}

// Follows the order of ids and drops those that no look answers to. Enabled looks stay in the
// list, marked as current, and get weight 0 later.
template <typename Look>
std::vector<AutoSmartLookCandidate> lookCandidates(
    const std::vector<std::string>& ids, const std::vector<std::shared_ptr<Look>>& looks,
    AutoSmartLookKind kind, const StylePipeline::IDSet& enabled,
    const std::map<std::string, int, std::less<>>& cooldowns) {
    std::vector<AutoSmartLookCandidate> candidates;
    for (const auto& id : ids) {
        if (const Look* look = lookNamed(looks, id)) {
            candidates.push_back({.metadata = AutoSmartChoreography::metadata(
                                      id, kind, look->performanceCost(), look->usesPersonMask()),
                                  .isCurrent = enabled.contains(id),
                                  .cooldown = cooldownOf(cooldowns, id)});
        }
    }
    return candidates;
}

template <typename Look>
std::vector<std::string> visibleIn(const std::vector<std::string>& ids,
                                   const std::vector<std::shared_ptr<Look>>& looks) {
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        const Look* look = lookNamed(looks, id);
        if (look != nullptr && look->isVisibleInLibrary()) {
            kept.push_back(id);
        }
    }
    return kept;
}

}  // namespace

AutoSmartModeDirector::AutoSmartModeDirector() : AutoSmartModeDirector(Dependencies{}) {}

AutoSmartModeDirector::AutoSmartModeDirector(Dependencies dependencies)
    : deps_(std::move(dependencies)) {
    // The clock must be in place before internalClockOrigin_ is read from it below. The queue and
    // the defaults have their fallbacks where they are used, in start() and changeLook().
    if (!deps_.now) {
        deps_.now = systemMonotonicClock();
    }
    if (!deps_.draw) {
        deps_.draw = systemDraw();
    }
    internalClockOrigin_ = deps_.now();
}

std::shared_ptr<AutoSmartModeDirector> AutoSmartModeDirector::in(const StylePipeline& pipeline) {
    for (const auto& effect : pipeline.effects()) {
        if (effect->id() == StylePipeline::autoSmartModeID) {
            return std::dynamic_pointer_cast<AutoSmartModeDirector>(effect);
        }
    }
    return nullptr;
}

// The last three are switches held as numbers from 0 to 1, which the rest of the code reads
// through flag().
std::vector<TunableParameter> AutoSmartModeDirector::parameters() {
    return {
        plainParameter("sensitivity", "Sensitivity", {0, 1}, 0.6, sensitivity),
        plainParameter("avgSwitchSeconds", "Avg Switch (s)", {4, 40}, 14, avgSwitchSeconds, "%.0f"),
        plainParameter("effectIntensity", "Effect Intensity", {0, 1}, 0.4, effectIntensity),
        plainParameter("allowZoom", "Allow Zoom", {0, 1}, 1, allowZoom, "%.0f"),
        plainParameter("changeLooks", "Change Looks", {0, 1}, 1, changeLooks, "%.0f"),
        plainParameter("boldLooks", "Bold Looks", {0, 1}, 0, boldLooks, "%.0f"),
    };
}

// The floor of 40 also keeps the divisions by tempo away from zero; a NaN tempo counts as 40.
double AutoSmartModeDirector::effectiveTempo(double bpm) {
    return std::isnan(bpm) ? 40 : std::max(bpm, 40.0);
}

// A bar of four beats lasts 240 / tempo seconds. With 14 seconds at 120 bpm a bar takes 2 s and
// the result is 7; with 4 seconds at 40 bpm it is 0.67 bars, which rounds to 1. The result is at
// least 1, also when the division gives no finite number.
std::int64_t AutoSmartModeDirector::averageBars(double avgSwitchSeconds, double tempo) {
    const double bars = std::round(avgSwitchSeconds / (240 / effectiveTempo(tempo)));
    return std::isfinite(bars) ? std::max<std::int64_t>(static_cast<std::int64_t>(bars), 1) : 1;
}

// Seconds that must lie between two actions: 8 at sensitivity 0, 5 at 0.6 and 3 at 1 or more. NaN
// fails the comparison and gives 3 as well.
double AutoSmartModeDirector::minimumGap(double sensitivity) {
    return sensitivity < 1 ? 8 - 5 * std::max(sensitivity, 0.0) : 3;
}

void AutoSmartModeDirector::start() {
    if (timer_.isActive()) {
        return;
    }
    MainQueue& queue = deps_.queue ? *deps_.queue : MainQueue::shared();
    // The timer gets a weak reference and so doesn't keep the director alive. This needs a
    // director owned by a shared_ptr. A second start() while the timer is active does nothing.
    timer_ = queue.scheduleRepeating(tickInterval, weak_from_this(),
                                     [](AutoSmartModeDirector& self) { self.step(); });
}

void AutoSmartModeDirector::step() {
    auto pipeline = pipeline_.lock();
    if (!pipeline || !receiver_ || !receiver_->available()) {
        return;
    }
    // Teardown sets the phase to idle, so it runs once after the mode is turned off and not again
    // on each later tick.
    if (!pipeline->enabledEffectIDs().contains(StylePipeline::autoSmartModeID)) {
        if (phase_ != Phase::idle) {
            teardown(*pipeline, true);
        }
        return;
    }
    // Taken before anything below can change the looks, and kept until teardown clears it, so
    // later ticks can't replace the user's looks with the director's own.
    if (!savedStyleIDs_) {
        savedStyleIDs_ = pipeline->enabledStyleIDs();
    }
    if (!savedVisualizerIDs_) {
        savedVisualizerIDs_ = pipeline->enabledVisualizerIDs();
    }
    const double now = deps_.now();
    const Beat beat = readBeatClock(*pipeline, now);
    // Several ticks can fall within one beat, and just the first of them goes on.
    if (beat.number <= lastHandledBeat_) {
        return;
    }
    // Bar boundaries are the multiples of four in (lastHandledBeat, number].
    const auto boundariesUpTo = [](std::int64_t n) { return n < 0 ? 0 : n / beatsPerBar + 1; };
    // Counting boundaries instead of testing for a multiple of four catches bars that a late tick
    // skipped. From beat 3 to beat 9 it gives 3 - 1 = 2, for beats 4 and 8. After a reset to -1,
    // beat 0 itself counts as a boundary.
    const std::int64_t passed = boundariesUpTo(beat.number) - boundariesUpTo(lastHandledBeat_);
    barsSinceSwitch_ += passed;
    lastHandledBeat_ = beat.number;
    if (passed > 0) {
        decide(*pipeline, beat, now);
    }
}

// Besides reading the beat, this moves the camera zoom and marks the phase as directing, on each
// call and not just on new beats.
AutoSmartModeDirector::Beat AutoSmartModeDirector::readBeatClock(StylePipeline& pipeline,
                                                                 double now) {
    Beat beat;
    if (audio_ && audio_->available() && audio_->hasStableGrid()) {
        // Beat numbers of the two sources can't be compared, so a change of source starts the
        // count over. Otherwise a high number from the old source could block the new one in
        // step().
        if (beatClockSource_ != BeatClockSource::audio) {
            beatClockSource_ = BeatClockSource::audio;
            lastHandledBeat_ = -1;
            barsSinceSwitch_ = 0;
        }
        beat.audio = true;
        beat.energy = audio_->energy();
        beat.onset = audio_->onsetLevel();
        rideCameraMovement(pipeline, beat.energy, beat.onset);
        phase_ = Phase::directing;
        beat.tempo = effectiveTempo(audio_->bpm());
        beat.number = audio_->beatCount();
        return beat;
    }
    if (beatClockSource_ != BeatClockSource::internalClock) {
        beatClockSource_ = BeatClockSource::internalClock;
        lastHandledBeat_ = -1;
        barsSinceSwitch_ = 0;
        internalClockOrigin_ = now;
        // Taking over the revision here keeps an anchor set while the audio led from starting the
        // count over a second time just below.
        lastBeatAnchorRevision_ = pipeline.beatAnchorRevision();
    }
    beat.tempo = effectiveTempo(pipeline.bpm());
    // A moved anchor makes this moment beat 0 of the internal clock.
    if (pipeline.beatAnchorRevision() != lastBeatAnchorRevision_) {
        internalClockOrigin_ = now;
        lastHandledBeat_ = -1;
        barsSinceSwitch_ = 0;
        lastBeatAnchorRevision_ = pipeline.beatAnchorRevision();
    }
    rideCameraMovement(pipeline, 0, 0);
    phase_ = Phase::directing;
    // Whole beats since the origin: 3.2 s at 120 bpm is 6.4 beats, so beat 6. The test below turns
    // a negative or NaN result into 0.
    const double beats = std::trunc((now - internalClockOrigin_) / (60 / beat.tempo));
    beat.number = beats > 0 ? static_cast<std::int64_t>(beats) : 0;
    return beat;
}

void AutoSmartModeDirector::decide(StylePipeline& pipeline, const Beat& beat, double now) {
    const std::int64_t avgBars = averageBars(avgSwitchSeconds, beat.tempo);
    // Both gates must open, enough bars and enough seconds. At a fast tempo the bars can pass
    // before the minimum gap does; the bar count then stays, and the next bar tries again.
    if (barsSinceSwitch_ < targetBars_) {
        return;
    }
    if (now - lastSwitchAt_ < minimumGap(sensitivity)) {
        return;
    }
    // Cooldowns are counted in decisions that pass both gates, not in bars or seconds. They fall
    // before the picks, so a value set to 3 now is seen as 2 by the next decision.
    decay(cameraCooldowns_);
    decay(styleCooldowns_);
    decay(visualizerCooldowns_);
    // Without audio there is no energy to follow, so sensitivity stands in for it: 0.6 gives 0.49.
    const double lookEnergy =
        beat.audio ? std::max(beat.energy, beat.onset) : std::min(0.34 + 0.25 * sensitivity, 0.72);
    const std::size_t cameraCount = receiver_->orderedCameraIDs().size();
    const bool switched = switchCamera(pipeline, beat.onset);
    ++actionCount_;
    // With two or more cameras the looks change on every second action; with fewer, on each one.
    // The count also rises when no camera was switched. So with a pinned camera an odd action
    // returns below without resetting the bar count, and the next bar's even action changes the
    // looks.
    if (flag(changeLooks) && (cameraCount < 2 || actionCount_ % 2 == 0)) {
        changeLook(pipeline, lookEnergy);
    } else if (!switched) {
        return;
    }
    lastSwitchAt_ = now;
    barsSinceSwitch_ = 0;
    // Varies the wait by one bar either way: an average of 7 gives 6, 7 or 8. An average of 1
    // gives 1, 1 or 2, as the floor lifts the 0.
    const auto r = static_cast<std::int64_t>(AutoSmartChoreography::pickIndex(3, deps_.draw));
    targetBars_ = std::max<std::int64_t>(avgBars - 1 + r, 1);
}

std::vector<AutoSmartCameraCandidate> AutoSmartModeDirector::cameraCandidates(
    const std::vector<std::string>& cameras) {
    const auto active = receiver_->activeCameraIdentity();
    const auto pinned = receiver_->pinnedIdentity();
    const double at = receiver_->now();
    std::vector<AutoSmartCameraCandidate> candidates;
    candidates.reserve(cameras.size());
    for (const auto& identity : cameras) {
        const auto status = receiver_->sourceStatus(identity);
        const bool fresh = receiver_->isCameraFresh(identity, at);
        // A camera with no status counts as online if it is connected and fresh; with an online
        // status freshness is enough. Any other status means offline, even for a fresh camera.
        bool online = false;
        if (!status) {
            online = receiver_->isConnected(identity) && fresh;
        } else if (status->is(SourceStatus::Case::online)) {
            online = fresh;
        }
        candidates.push_back(
            {.identity = identity,
             .isCurrent = active == identity,
             .wasPrevious = lastFromCamera_ == identity,
             .isOnline = online,
             .isPaused = receiver_->isPaused(identity),
             .cooldown = cooldownOf(cameraCooldowns_, identity),
             .isDynamicIdle = receiver_->cameraRole(identity) == AutoSmartCameras::Role::dynamic &&
                              pinned != identity});
    }
    return candidates;
}

bool AutoSmartModeDirector::switchCamera(StylePipeline& pipeline, double onset) {
    if (receiver_->pinnedIdentity()) {
        return false;
    }
    const auto cameras = receiver_->orderedCameraIDs();
    if (cameras.size() < 2) {
        return false;
    }
    // Read before the program changes, because afterwards the receiver may name another camera as
    // active.
    const auto from = receiver_->activeCameraIdentity();
    const auto pick = AutoSmartChoreography::pickCamera(cameraCandidates(cameras), deps_.draw);
    if (!pick) {
        return false;
    }
    lastFromCamera_ = from;
    const double u = deps_.draw();
    auto transition = AutoSmartCameras::Transition::dissolve;
    // At sensitivity 0.6 a strong onset flashes for draws below 0.38. That limit is at least 0.2
    // for sensitivities from 0 up, so a strong onset never ends in a cut; without one, draws below
    // 0.18 cut and the rest dissolve.
    if (onset > 0.5 && u < 0.2 + 0.3 * sensitivity) {
        transition = AutoSmartCameras::Transition::flash;
    } else if (u < 0.18) {
        transition = AutoSmartCameras::Transition::cut;
    }
    if (receiver_->canReceiveFrames(*pick)) {
        receiver_->setCameraProgram({*pick}, *pick, transition);
    } else {
        receiver_->clearActiveCameraState();
    }
    if (from) {
        // The camera just left gets at least 1, which the next decision's decay uses up; what then
        // holds it back is its mark as the previous camera.
        auto& count = cameraCooldowns_[*from];
        count = std::max(count, 1);
    }
    cameraCooldowns_[*pick] = 2;
    choreographCameraMovement(pipeline);
    return true;
}

// Erasing yields the next entry, so the loop header has no step of its own; advancing there as
// well would skip entries.
void AutoSmartModeDirector::decay(Cooldowns& cooldowns) {
    for (auto it = cooldowns.begin(); it != cooldowns.end();) {
        if (--it->second <= 0) {
            it = cooldowns.erase(it);
        } else {
            ++it;
        }
    }
}

// Narrows the ids to the low-cost looks and widens to medium only if there are none. High-cost
// looks never pass, so the result can be empty, and the caller then finds nothing to pick. An id
// without a look counts as medium. The comparison relies on the cost values being ordered from low
// to high.
std::vector<std::string> AutoSmartModeDirector::costFilterPool(const std::vector<std::string>& ids,
                                                               AutoSmartLookKind kind,
                                                               StylePipeline& pipeline) {
    const auto costOf = [&](std::string_view id) {
        const Tunable* look = kind == AutoSmartLookKind::style
                                  ? static_cast<const Tunable*>(lookNamed(pipeline.styles(), id))
                                  : lookNamed(pipeline.visualizers(), id);
        return look ? look->performanceCost() : PerformanceCost::medium;
    };
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        if (costOf(id) == PerformanceCost::low) {
            kept.push_back(id);
        }
    }
    if (!kept.empty()) {
        return kept;
    }
    for (const auto& id : ids) {
        if (costOf(id) <= PerformanceCost::medium) {
            kept.push_back(id);
        }
    }
    const bool style = kind == AutoSmartLookKind::style;
    // One notice for each kind until teardown clears the flag, since this can come up on each look
    // change. The counters aren't cleared there.
    bool& logged = style ? loggedStylePoolFallback_ : loggedVisualizerPoolFallback_;
    if (!logged) {
        logged = true;
        ++(style ? stylePoolFallbackLogCount_ : visualizerPoolFallbackLogCount_);
        Log::render.notice(
            "Auto Smart: {} pool has no low-cost looks in the current selection; widened to <= "
            "medium",
            style ? "filter" : "effect");
    }
    return kept;
}

// Each successful pick replaces the whole enabled set with a single look. The library selection is
// read again on each call, so a change to it counts from the next look change on.
void AutoSmartModeDirector::changeLook(StylePipeline& pipeline, double energy) {
    const auto pools = AutoSmartModeLibrarySettings::load(deps_.defaults ? *deps_.defaults
                                                                         : UserDefaults::shared());

    auto styles = visibleIn(pools.styleIDs, pipeline.styles());
    // Takes out just the ids in boldMirrorStyles; other bold looks stay in the pool and are merely
    // weighed down at low energy.
    if (!flag(boldLooks)) {
        std::erase_if(styles, [](const std::string& id) {
            return std::find(boldMirrorStyles.begin(), boldMirrorStyles.end(), id) !=
                   boldMirrorStyles.end();
        });
    }
    const auto pick = [&](const std::vector<std::string>& ids, const auto& looks,
                          AutoSmartLookKind kind, const IDSet& enabled,
                          const Cooldowns& cooldowns) {
        return AutoSmartChoreography::pickLook(
            lookCandidates(costFilterPool(ids, kind, pipeline), looks, kind, enabled, cooldowns),
            energy, sensitivity, effectIntensity, deps_.draw);
    };
    const auto style = pick(styles, pipeline.styles(), AutoSmartLookKind::style,
                            pipeline.enabledStyleIDs(), styleCooldowns_);
    // No pick leaves the present style alone. That happens, for instance, when the one low-cost
    // look in the pool is already enabled and so weighs 0.
    if (style) {
        pipeline.setEnabledStyleIDs({*style});
        styleCooldowns_[*style] = 3;
    }

    auto visualizers = visibleIn(pools.visualizerIDs, pipeline.visualizers());
    // An empty selection switches the visualizers off, while a selection from which nothing can be
    // picked keeps the present one.
    if (visualizers.empty()) {
        pipeline.setEnabledVisualizerIDs({});
        return;
    }
    const auto visualizer = pick(visualizers, pipeline.visualizers(), AutoSmartLookKind::visualizer,
                                 pipeline.enabledVisualizerIDs(), visualizerCooldowns_);
    if (visualizer) {
        pipeline.setEnabledVisualizerIDs({*visualizer});
        visualizerCooldowns_[*visualizer] = 4;
    }
}

void AutoSmartModeDirector::rideCameraMovement(StylePipeline& pipeline, double energy,
                                               double onset) {
    // With zoom off, the effect is taken out only if this director put it in; one that the user
    // enabled stays.
    if (!flag(allowZoom)) {
        if (weEnabledCameraMovement_) {
            auto effects = pipeline.enabledEffectIDs();
            effects.erase(std::string(cameraMovementID));
            pipeline.setEnabledEffectIDs(std::move(effects));
            weEnabledCameraMovement_ = false;
        }
        return;
    }
    CameraMovementEffect* effect = cameraMovement(pipeline);
    if (effect == nullptr) {
        return;
    }
    // Checked on each tick, so the effect comes back if it is disabled while zoom is allowed. The
    // flag remembers who enabled it, for the removal above and for teardown.
    if (!pipeline.enabledEffectIDs().contains(cameraMovementID)) {
        auto effects = pipeline.enabledEffectIDs();
        effects.emplace(cameraMovementID);
        pipeline.setEnabledEffectIDs(std::move(effects));
        weEnabledCameraMovement_ = true;
    }
    const double k = effectIntensity;
    // With intensity 0.4 and both energy and onset at 0.5 the target is 0.072 + 1.06 + 0.012 =
    // 1.144. Each call closes a tenth of the gap, so the zoom glides, at a speed that depends on
    // how often the timer ticks.
    const double target = std::min((0.1 + 0.16 * energy) * k + 1.06 + 0.06 * onset * k, 1.45);
    smoothedZoom_ += 0.1 * (target - smoothedZoom_);
    effect->zoom = smoothedZoom_;
    effect->panAmount = 0.55 + 0.3 * k;
    effect->tiltAmount = 0.15 + 0.15 * k;
    effect->lerpPerFrame = 0.0035 + 0.01 * k;
}

void AutoSmartModeDirector::choreographCameraMovement(StylePipeline& pipeline) {
    CameraMovementEffect* effect = cameraMovement(pipeline);
    if (effect == nullptr) {
        return;
    }
    const int preset =
        AutoSmartChoreography::pickMove(lastMovePreset_, flag(allowZoom), deps_.draw);
    // After a flip the test stops before drawing, so two camera switches in a row never both flip.
    // Otherwise one in four does.
    const bool flip = !lastWasFlip_ && deps_.draw() < 0.25;
    effect->movePreset = preset;
    effect->flipX = flip ? 1 : 0;
    lastMovePreset_ = preset;
    lastWasFlip_ = flip;
}

// Ends the directing and readies the state for a fresh start. With restoringLook false the enabled
// looks and effects stay as they are, but the saved sets are still forgotten, so the next start
// saves what is enabled then.
void AutoSmartModeDirector::teardown(StylePipeline& pipeline, bool restoringLook) {
    phase_ = Phase::idle;
    lastHandledBeat_ = -1;
    barsSinceSwitch_ = 0;
    actionCount_ = 0;
    // With no source set, the next clock read takes its change-of-source branch and starts
    // counting anew.
    beatClockSource_.reset();
    internalClockOrigin_ = deps_.now();
    lastBeatAnchorRevision_ = pipeline.beatAnchorRevision();
    cameraCooldowns_.clear();
    styleCooldowns_.clear();
    visualizerCooldowns_.clear();
    loggedStylePoolFallback_ = false;
    loggedVisualizerPoolFallback_ = false;
    if (CameraMovementEffect* effect = cameraMovement(pipeline)) {
        effect->movePreset = 0;
        effect->flipX = 0;
    }
    lastMovePreset_ = 0;
    lastWasFlip_ = false;
    // Must be tested before the flag is cleared below. The set is read afresh, so effects the user
    // changed in the meantime are kept.
    if (weEnabledCameraMovement_ && restoringLook) {
        auto effects = pipeline.enabledEffectIDs();
        effects.erase(std::string(cameraMovementID));
        pipeline.setEnabledEffectIDs(std::move(effects));
    }
    weEnabledCameraMovement_ = false;
    if (restoringLook) {
        if (savedStyleIDs_) {
            // An empty saved set is restored as the passthrough style, not as no style at all; the
            // visualizers go back exactly as saved.
            pipeline.setEnabledStyleIDs(savedStyleIDs_->empty()
                                            ? IDSet{std::string(StylePipeline::passthroughID)}
                                            : *savedStyleIDs_);
        }
        if (savedVisualizerIDs_) {
            pipeline.setEnabledVisualizerIDs(*savedVisualizerIDs_);
        }
    }
    savedStyleIDs_.reset();
    savedVisualizerIDs_.reset();
}

void AutoSmartModeDirector::relinquish(bool restoringLook) {
    // Makes repeated calls harmless: with nothing started, saved or enabled there is nothing to
    // undo.
    if (phase_ == Phase::idle && !savedStyleIDs_ && !savedVisualizerIDs_ &&
        !weEnabledCameraMovement_) {
        return;
    }
    if (auto pipeline = pipeline_.lock()) {
        teardown(*pipeline, restoringLook);
    } else {
        // The pipeline is gone, so there is nothing to restore into and the saved sets are just
        // dropped.
        savedStyleIDs_.reset();
        savedVisualizerIDs_.reset();
    }
}

}  // namespace lumetra
