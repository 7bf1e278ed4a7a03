/*
 * Builds the built-in looks from a catalogue, tracks which are enabled, and composes each program
 * frame from them. A setter that changes state calls noteChange, and a change to an enabled set
 * also calls refreshStackCaches, because composition reads the cached style and visualizer lists
 * and not the sets. A frame enters at applyPipeline, which answers blackout and freeze itself and
 * otherwise passes it to composePipeline: effects in user order, then styles, then visualizers,
 * with a person mask carried along. The identifier sets, tempo and beat anchor are shared by
 * setters and composition, and an effect may change the tempo in mid-frame.
 */
#include "LiveStack/StylePipeline.h"

#include "Audio/ClockBus.h"
#include "Effects/EffectStage.h"
#include "Effects/LiveStackDirector.h"
#include "LiveStack/BuiltInCatalogue.h"
#include "Media/MediaVisualizerFactory.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Render/StaticImages.h"
#include "Styles/ShaderPrewarmable.h"
#include "Styles/TriggerBus.h"
#include "Styles/TunableDefaults.h"
#include "Styles/UnitScale.h"
#include "Visualizers/ComputeVisualizer.h"
#include "Visualizers/DecodedFrameHolder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

// Step given to the first frame, which has no earlier one to measure from, and to a frame whose
// clock reading is not finite.
constexpr double firstFrameInterval = 1.0 / 60;
// Upper bound of dt. After a two-second stall the looks get dt 0.25, although their absolute time
// still moves by the full two seconds.
constexpr double maxFrameInterval = 0.25;
// Scales from here up count as full size, so a scale a rounding error below 1 does not cost a
// transform.
constexpr double downscaleThreshold = 0.999;
// A key placement below this value puts the keyed picture back on top of the visualizers.
constexpr double keyPlacementThreshold = 0.5;
constexpr double minTappedTempo = 20;
constexpr double maxTappedTempo = 300;

template <typename Look>
bool containsLook(const std::vector<std::shared_ptr<Look>>& looks, std::string_view id) {
    return std::any_of(looks.begin(), looks.end(),
                       [id](const auto& look) { return look->id() == id; });
}

// Keeps the first look of each identifier that its row names; the rest are logged.
template <typename Look>
void addBuilt(std::vector<std::shared_ptr<Look>>& looks, std::shared_ptr<Look> look,
              std::string_view rowID) {
    if (!look) {
        Log::render.error("[StylePipeline] the factory of \"{}\" made nothing", rowID);
        return;
    }
    // Enabled sets, amounts, order and lookups are all keyed by identifier, so a look that answers
    // to another name than its row is dropped instead of being listed under a name the catalogue
    // does not give it.
    if (look->id() != rowID) {
        Log::render.error("[StylePipeline] the row \"{}\" made the look \"{}\"; left out", rowID,
                          look->id());
        return;
    }
    looks.push_back(std::move(look));
}

// Folds one value into a running hash. The result depends on the order of the calls, so callers
// must feed values in a fixed order.
std::uint64_t mixHash(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// Fills in missing services, builds the looks, lays the saved defaults over them and derives the
// order and caches. The sequence matters: the defaults need built looks, the effect order needs
// effects_, and refreshStackCaches needs visualizers_ to be filled already.
StylePipeline::StylePipeline(HardwareProfile::Tier hardwareTier,
                             std::shared_ptr<const FrameClock> clock, WallClock wallClock,
                             bool flashGuardEnabled, Services services)
    : services_(std::move(services)),
      renderScaleController_(RenderScaleController::Mode::automatic, hardwareTier),
      frameClock_(std::move(clock)),
      wallClock_(std::move(wallClock)) {
    // Services left unset fall back to the shared instances. This has to come before
    // buildCatalogue, applySavedDefaults and startShaderPrewarm, which dereference or call them
    // without a check.
    if (!services_.catalogue) {
        services_.catalogue = &builtInCatalogue();
    }
    if (!services_.defaults) {
        services_.defaults = &UserDefaults::shared();
    }
    if (!services_.health) {
        services_.health = &PersistenceHealth::shared();
    }
    if (!services_.mainQueue) {
        services_.mainQueue = &MainQueue::shared();
    }
    if (!services_.triggers) {
        services_.triggers = &TriggerBus::shared();
    }
    if (!services_.tempoClock) {
        services_.tempoClock = &ClockBus::shared();
    }
    if (!services_.uptime) {
        services_.uptime = systemMonotonicClock();
    }
    if (!services_.prewarm) {
        services_.prewarm = &ShaderPrewarmer::prewarmInBackground;
    }
    if (!wallClock_) {
        wallClock_ = systemWallClock();
    }
    flashGuard_ = std::make_unique<FlashGuard::Controller>(flashGuardEnabled);
    // Pipeline time is counted from this reading. A reading that is not finite is replaced by 0,
    // since subtracting it would make every later time not finite as well.
    const double start = frameClock_ ? frameClock_->now() : 0;
    started_ = std::isfinite(start) ? start : 0;

    buildCatalogue(*services_.catalogue);
    applySavedDefaults();
    for (const auto& effect : effects_) {
        effectOrder_.emplace_back(effect->id());
    }
    // keyEffect_ is a plain pointer into a look that effects_ owns. It stays null when no such
    // effect was built or when the effect is not a KeyedForeground, so its users test it first.
    if (auto key = effectNamed(keyEffectID)) {
        keyEffect_ = dynamic_cast<KeyedForeground*>(key.get());
    }
    visualizers_ = builtInVisualizers_;
    orderedEffects_ = resolveOrder(effectOrder_, effects_);
    refreshStackCaches();
    startShaderPrewarm();
    // The subscription goes with the pipeline, so the relay never reaches one that is gone.
    flashGuardRelay_ = flashGuard_->objectWillChange().connect([this] { noteChange(); });
}

StylePipeline::~StylePipeline() = default;

// Turns catalogue rows into looks. Rows without a factory are skipped, and styles_ and effects_
// take the order of their rows.
void StylePipeline::buildCatalogue(const LookCatalogue& catalogue) {
    for (const auto& row : catalogue.styles) {
        if (row.make) {
            addBuilt(styles_, row.make(), row.id);
        }
    }
    for (const auto& row : catalogue.effects) {
        if (row.make) {
            addBuilt(effects_, row.make(row.arguments), row.id);
        }
    }

    // Made group by group in the build order, listed in catalogue order.
    std::map<std::string, std::shared_ptr<Visualizer>, std::less<>> made;
    // Maps each row identifier to its group, so that keep can check a pack member, for which the
    // pack itself names no row.
    std::map<std::string_view, VisualizerGroup> rowGroups;
    for (const auto& row : catalogue.visualizers) {
        rowGroups.emplace(row.id, row.group);
    }
    // A single must make the look of its row; a pack's looks must each have a row in its group.
    auto keep = [&](std::shared_ptr<Visualizer> visualizer, VisualizerGroup group,
                    std::string_view maker, std::optional<std::string_view> rowID) {
        if (!visualizer) {
            Log::render.error("[StylePipeline] {} made no visualizer", maker);
            return;
        }
        // Copied because the visualizer is moved into the map further down while the identifier is
        // still needed as its key.
        const std::string id(visualizer->id());
        const auto row = rowGroups.find(id);
        // Four reasons to leave a visualizer out: a single answers to another identifier than its
        // row, no row has the identifier, the row belongs to another group, or an earlier maker
        // already supplied it. In the last case the first one made wins.
        if ((rowID && id != *rowID) || row == rowGroups.end() || row->second != group ||
            made.contains(id)) {
            Log::render.error("[StylePipeline] {} made \"{}\", which is not its row; left out",
                              maker, id);
            return;
        }
        made.emplace(id, std::move(visualizer));
    };
    // Within a group the packs are made before the singles, so a pack member takes precedence over
    // a single with the same identifier.
    for (VisualizerGroup group : LookCatalogue::visualizerBuildOrder) {
        for (const auto& pack : catalogue.packs) {
            if (pack.group == group && pack.makeAll) {
                for (auto& visualizer : pack.makeAll()) {
                    keep(std::move(visualizer), group, pack.type, std::nullopt);
                }
            }
        }
        for (const auto& row : catalogue.visualizers) {
            if (row.group == group && row.make) {
                keep(row.make(), group, row.type, row.id);
            }
        }
    }
    // This second walk over the rows restores catalogue order, which is the order of compositing.
    // A row for which nothing was kept leaves no gap or null entry.
    for (const auto& row : catalogue.visualizers) {
        if (auto found = made.find(row.id); found != made.end()) {
            builtInVisualizers_.push_back(found->second);
        }
    }
}

// Lays the saved values over what the constructors set. The built-in looks pass no earlier key,
// unlike the media visualizers, which pass the one made from their path.
void StylePipeline::applySavedDefaults() {
    auto apply = [this](Tunable& look) {
        TunableDefaults::apply(look, std::nullopt, *services_.defaults, *services_.health);
    };
    for (const auto& style : styles_) {
        apply(*style);
    }
    for (const auto& effect : effects_) {
        apply(*effect);
    }
    for (const auto& visualizer : builtInVisualizers_) {
        apply(*visualizer);
    }
}

// Hands over one step for each built-in visualizer that can warm its shaders. A step locks its
// look for the duration of the call and does nothing if the look is already gone.
void StylePipeline::startShaderPrewarm() {
    std::vector<ShaderPrewarmer::Step> steps;
    for (const auto& visualizer : builtInVisualizers_) {
        if (dynamic_cast<ShaderPrewarmable*>(visualizer.get())) {
            // The warm-up queue holds the look weakly.
            std::weak_ptr<Visualizer> weak = visualizer;
            steps.emplace_back([weak] {
                if (auto look = weak.lock()) {
                    dynamic_cast<ShaderPrewarmable&>(*look).prewarm();
                }
            });
        }
    }
    services_.prewarm(std::move(steps));
}

// Merges changes into one notification: the first change posts a task, and further ones return
// early until that task runs. Ten setter calls in a row therefore publish once.
void StylePipeline::noteChange() {
    if (changePending_) {
        return;
    }
    changePending_ = true;
    // The posted task may run after the pipeline is destroyed. It touches this only if the alive_
    // token can still be locked.
    std::weak_ptr<int> alive = alive_;
    services_.mainQueue->post([this, alive] {
        if (alive.lock()) {
            // Cleared before publishing, so that a change made by a listener during publishChange
            // posts a new notification instead of being swallowed.
            changePending_ = false;
            publishChange();
        }
    });
}

// --- The stack ---

bool StylePipeline::assignEnabledSet(IDSet& field, IDSet ids) {
    if (ids == field) {
        return false;
    }
    field = std::move(ids);
    noteChange();
    refreshStackCaches();
    return true;
}

void StylePipeline::setEnabledStyleIDs(IDSet ids) {
    assignEnabledSet(enabledStyleIDs_, std::move(ids));
}

void StylePipeline::setBPM(double bpm) {
    // Equal and non-finite values are ignored. The beat anchor is left alone here; only
    // setTappedTempo moves it.
    if (!std::isfinite(bpm) || bpm == bpm_) {
        return;
    }
    bpm_ = bpm;
    noteChange();
}

void StylePipeline::setEnabledEffectIDs(IDSet ids) {
    assignEnabledSet(enabledEffectIDs_, std::move(ids));
}

void StylePipeline::setEnabledVisualizerIDs(IDSet ids) {
    assignEnabledVisualizerIDs(std::move(ids));
}

// Applies the set and then frees what the newly disabled visualizers hold. With {a, b} replaced by
// {b, c}, only a is released.
void StylePipeline::assignEnabledVisualizerIDs(IDSet ids) {
    // Copied first, because the assignment overwrites the field and the difference needs the old
    // members.
    IDSet previous = enabledVisualizerIDs_;
    if (!assignEnabledSet(enabledVisualizerIDs_, std::move(ids))) {
        return;
    }
    IDSet disabled;
    std::set_difference(previous.begin(), previous.end(), enabledVisualizerIDs_.begin(),
                        enabledVisualizerIDs_.end(), std::inserter(disabled, disabled.end()));
    if (!disabled.empty()) {
        // Runs after the new set is stored, since the shared mask check reads
        // enabledVisualizerIDs_ to see whether a compute visualizer is still on.
        releaseResources(disabled);
    }
}

void StylePipeline::setBlackout(bool on) {
    if (on == isBlackout_) {
        return;
    }
    isBlackout_ = on;
    noteChange();
}

void StylePipeline::setFrozen(bool on) {
    // Unfreezing drops the held picture, so the next freeze captures a new one. Freezing stores
    // nothing here: applyPipeline keeps the first frame it composes while frozen.
    if (!on) {
        frozenImage_.reset();
    }
    if (on == isFrozen_) {
        return;
    }
    isFrozen_ = on;
    noteChange();
}

// --- Styles ---

void StylePipeline::selectStyle(std::string_view id) {
    // Selecting the only enabled style a second time turns it off by going back to passthrough.
    // Selecting passthrough when it is alone changes nothing.
    const bool onlyThis = enabledStyleIDs_.size() == 1 && enabledStyleIDs_.contains(id);
    if (onlyThis && id != passthroughID) {
        setEnabledStyleIDs({std::string(passthroughID)});
    } else {
        setEnabledStyleIDs({std::string(id)});
    }
}

void StylePipeline::toggleStyle(std::string_view id) {
    IDSet next = enabledStyleIDs_;
    if (auto found = next.find(id); found != next.end()) {
        next.erase(found);
        // Toggling off the last style puts passthrough in its place, so this method does not leave
        // the set empty.
        if (next.empty()) {
            next.emplace(passthroughID);
        }
    } else {
        next.emplace(id);
        // Passthrough gives way as soon as another style is switched on.
        if (id != passthroughID) {
            next.erase(std::string(passthroughID));
        }
    }
    setEnabledStyleIDs(std::move(next));
}

// --- Effects ---

std::shared_ptr<Effect> StylePipeline::effectNamed(std::string_view id) const {
    for (const auto& effect : effects_) {
        if (effect->id() == id) {
            return effect;
        }
    }
    return nullptr;
}

void StylePipeline::setEffectEnabled(std::string_view id, bool enabled) {
    IDSet next = enabledEffectIDs_;
    if (enabled) {
        next.emplace(id);
    } else if (auto found = next.find(id); found != next.end()) {
        next.erase(found);
    }
    setEnabledEffectIDs(std::move(next));
}

// Only amounts below 1 are stored, so an effect without an entry runs at full strength.
double StylePipeline::effectAmount(std::string_view id) const {
    auto found = effectAmounts_.find(id);
    return found == effectAmounts_.end() ? 1.0 : found->second;
}

void StylePipeline::setEffectAmount(std::string_view id, double amount) {
    if (!std::isfinite(amount) || !containsLook(effects_, id)) {
        return;
    }
    const double clamped = std::clamp(amount, 0.0, 1.0);
    if (effectAmount(id) == clamped) {
        return;
    }
    // Full strength is stored as no entry. The erase is valid because the early return above has
    // shown that the current amount is not 1, which means an entry exists.
    if (clamped == 1.0) {
        effectAmounts_.erase(effectAmounts_.find(id));
    } else {
        effectAmounts_.insert_or_assign(std::string(id), clamped);
    }
    noteChange();
}

void StylePipeline::setEffectMomentary(std::string_view id, bool on) {
    if (!containsLook(effects_, id)) {
        return;
    }
    auto found = momentaryEffectIDs_.find(id);
    if (on == (found != momentaryEffectIDs_.end())) {
        return;
    }
    if (on) {
        momentaryEffectIDs_.emplace(id);
    } else {
        momentaryEffectIDs_.erase(found);
    }
    noteChange();
}

// Normalizes the order: unknown and repeated identifiers are dropped, and effects that are not
// named follow in catalogue order. With effects a, b, c, d, the order c, x, c, a becomes c, a, b,
// d.
void StylePipeline::setEffectOrder(const std::vector<std::string>& order) {
    std::vector<std::string> next;
    next.reserve(effects_.size());
    auto taken = [&next](std::string_view id) {
        return std::find(next.begin(), next.end(), id) != next.end();
    };
    for (const auto& id : order) {
        if (containsLook(effects_, id) && !taken(id)) {
            next.push_back(id);
        }
    }
    for (const auto& effect : effects_) {
        if (!taken(effect->id())) {
            next.emplace_back(effect->id());
        }
    }
    if (next == effectOrder_) {
        return;
    }
    effectOrder_ = std::move(next);
    // composePipeline walks orderedEffects_ and not the identifiers, so the two must be updated
    // together.
    orderedEffects_ = resolveOrder(effectOrder_, effects_);
    noteChange();
}

// Moves one effect to the position it should have in the finished list. An index out of range is
// clamped, so a negative one means the front.
void StylePipeline::moveEffect(std::string_view id, std::int64_t toIndex) {
    auto found = std::find(effectOrder_.begin(), effectOrder_.end(), id);
    if (found == effectOrder_.end()) {
        return;
    }
    std::vector<std::string> next = effectOrder_;
    std::string moved = std::move(next[std::size_t(found - effectOrder_.begin())]);
    next.erase(next.begin() + (found - effectOrder_.begin()));
    // The index applies to the list without the moved effect. Moving a to 2 in a, b, c, d first
    // leaves b, c, d and then gives b, c, a, d, where a does stand at 2.
    const auto index = std::clamp<std::int64_t>(toIndex, 0, std::int64_t(next.size()));
    next.insert(next.begin() + index, std::move(moved));
    setEffectOrder(next);
}

// Translates identifiers into looks, following the order given and skipping identifiers that no
// effect has. The map keys are views into the effects, which outlive it.
std::vector<std::shared_ptr<Effect>> StylePipeline::resolveOrder(
    const std::vector<std::string>& order, const std::vector<std::shared_ptr<Effect>>& effects) {
    std::map<std::string_view, std::shared_ptr<Effect>> byID;
    for (const auto& effect : effects) {
        byID.emplace(effect->id(), effect);
    }
    std::vector<std::shared_ptr<Effect>> resolved;
    for (const auto& id : order) {
        if (auto found = byID.find(id); found != byID.end()) {
            resolved.push_back(found->second);
        }
    }
    return resolved;
}

// Describes the three stage settings of an effect as parameters that read and write the pipeline
// live. The closures hold this, so they must not be called after the pipeline is gone.
std::vector<TunableParameter> StylePipeline::effectStageParameters(std::string_view id) {
    auto found = std::find_if(effects_.begin(), effects_.end(),
                              [id](const auto& effect) { return effect->id() == id; });
    if (found == effects_.end()) {
        return {};
    }
    const auto position = double(found - effects_.begin());
    // Highest index in the order, so five effects give a range of 0 to 4. The lower bound of 1 on
    // the size keeps the unsigned subtraction from wrapping.
    const auto last = double(std::max<std::size_t>(effects_.size(), 1) - 1);
    // The closures need a string of their own, because the view passed in may end with the call.
    const std::string key(id);
    return {
        {.id = "amount",
         .title = "Amount",
         .range = {0, 1},
         .format = "%.2f",
         .originalDefault = 1,
         .get = [this, key] { return effectAmount(key); },
         .set = [this, key](double value) { setEffectAmount(key, value); }},
        {.id = "momentary",
         .title = "Momentary",
         .range = {0, 1},
         .format = "%.0f",
         .originalDefault = 0,
         .get = [this, key] { return momentaryEffectIDs_.contains(key) ? 1.0 : 0.0; },
         .set = [this, key](double value) { setEffectMomentary(key, value >= 0.5); }},
        {.id = "order",
         .title = "Order",
         .range = {0, last},
         .format = "%.0f",
         .originalDefault = position,
         .get =
             [this, key, position] {
                 auto at = std::find(effectOrder_.begin(), effectOrder_.end(), key);
                 return at == effectOrder_.end() ? position : double(at - effectOrder_.begin());
             },
         .set =
             [this, key](double value) {
                 // Not finite, or beyond any list: nothing to round into an index.
                 if (!std::isfinite(value)) {
                     return;
                 }
                 // The value is clamped before the conversion because turning a double that does
                 // not fit into an integer is undefined. A value of 1e300 becomes 2147483647 here,
                 // and moveEffect then clamps it to the last position.
                 constexpr double limit = double(std::numeric_limits<std::int32_t>::max());
                 moveEffect(key, std::int64_t(std::round(std::clamp(value, -limit, limit))));
             }},
    };
}

void StylePipeline::relinquishAutoSmartMode() {
    if (auto effect = effectNamed(autoSmartModeID)) {
        if (auto* director = dynamic_cast<LiveStackDirector*>(effect.get())) {
            director->relinquish(false);
        }
    }
}

std::shared_ptr<Effect> StylePipeline::activeFaceZoomEffect() const {
    return enabledEffectIDs_.contains(faceZoomEffectID) ? effectNamed(faceZoomEffectID) : nullptr;
}

// --- Visualizers ---

void StylePipeline::setVisualizerEnabled(std::string_view id, bool enabled) {
    IDSet next = enabledVisualizerIDs_;
    if (enabled) {
        next.emplace(id);
    } else if (auto found = next.find(id); found != next.end()) {
        next.erase(found);
    }
    assignEnabledVisualizerIDs(std::move(next));
}

// Brings the media visualizers in line with the library: reuses or makes one for each item,
// settles which are enabled, and only then swaps the list. Reusing the cached objects keeps their
// state across updates.
void StylePipeline::updateMediaVisualizers(const std::vector<MediaItem>& items,
                                           MediaVisualizerFactory& factory) {
    std::vector<std::shared_ptr<Visualizer>> media;
    IDSet itemKeys;
    for (const auto& item : items) {
        std::string key = item.stableID();
        itemKeys.insert(key);
        if (auto cached = mediaVisualizerCache_.find(key); cached != mediaVisualizerCache_.end()) {
            media.push_back(cached->second);
            continue;
        }
        auto visualizer = factory.makeVisualizer(item);
        // A failed item is not cached, so the factory is asked again at the next update.
        if (!visualizer) {
            continue;
        }
        // Values saved under the item's path move to its stable identifier.
        TunableDefaults::apply(*visualizer, "media:" + item.relativePath, *services_.defaults,
                               *services_.health);
        mediaVisualizerCache_.insert_or_assign(std::move(key), visualizer);
        media.push_back(std::move(visualizer));
    }
    // Drops the cache entries of items that are gone. Those visualizers stay alive through
    // visualizers_ until the list is replaced below, which the release step relies on.
    std::erase_if(mediaVisualizerCache_,
                  [&itemKeys](const auto& entry) { return !itemKeys.contains(entry.first); });

    IDSet known;
    for (const auto& visualizer : builtInVisualizers_) {
        known.emplace(visualizer->id());
    }
    for (const auto& visualizer : media) {
        known.emplace(visualizer->id());
    }
    // Identifiers that were waiting for their visualizer and are now known get enabled. Those
    // still unknown go on waiting.
    IDSet found;
    std::set_intersection(known.begin(), known.end(), pendingMediaVisualizerIDs_.begin(),
                          pendingMediaVisualizerIDs_.end(), std::inserter(found, found.end()));
    if (!found.empty()) {
        IDSet enabled = enabledVisualizerIDs_;
        for (const auto& id : found) {
            pendingMediaVisualizerIDs_.erase(id);
            enabled.insert(id);
        }
        assignEnabledVisualizerIDs(std::move(enabled));
    }
    // Visualizers of files that left the library are released while still listed.
    IDSet stillKnown;
    std::set_intersection(enabledVisualizerIDs_.begin(), enabledVisualizerIDs_.end(), known.begin(),
                          known.end(), std::inserter(stillKnown, stillKnown.end()));
    // releaseResources looks for its targets in visualizers_, so the disabling has to come before
    // the new list is stored, or the departed visualizers would not be found.
    assignEnabledVisualizerIDs(std::move(stillKnown));

    std::vector<std::shared_ptr<Visualizer>> next = builtInVisualizers_;
    next.insert(next.end(), media.begin(), media.end());
    // Compares pointers, so an update that yields the same objects in the same order publishes no
    // change.
    if (next != visualizers_) {
        visualizers_ = std::move(next);
        noteChange();
    }
    // The assignments above refreshed the caches against the old list. This refresh picks up newly
    // listed visualizers that are enabled, and it is needed even when no set changed.
    refreshStackCaches();
}

// --- Whole stack ---

void StylePipeline::replaceLiveStack(IDSet styles, IDSet effects, IDSet visualizers) {
    // The director gives up control before the sets are replaced.
    relinquishAutoSmartMode();
    setEnabledStyleIDs(std::move(styles));
    setEnabledEffectIDs(std::move(effects));
    assignEnabledVisualizerIDs(std::move(visualizers));
}

void StylePipeline::setTappedTempo(double bpm) {
    // NaN is handled separately because std::clamp has no meaningful result for it. It becomes 20,
    // while an infinite tempo ends at 20 or 300 according to its sign.
    bpm_ = std::isnan(bpm) ? minTappedTempo : std::clamp(bpm, minTappedTempo, maxTappedTempo);
    // The anchor is on the same time base as the time handed to the looks, so a look can subtract
    // one from the other. Every tap moves it and raises the revision, even when the tempo stays
    // the same.
    beatAnchorTime_ = pipelineTime();
    ++beatAnchorRevision_;
    noteChange();
}

// --- Queries ---

bool StylePipeline::hasTimeAnimatedContent() const {
    if (!enabledVisualizerIDs_.empty() || !enabledEffectIDs_.empty() ||
        !momentaryEffectIDs_.empty()) {
        return true;
    }
    return std::any_of(enabledStyleIDs_.begin(), enabledStyleIDs_.end(), [](const auto& id) {
        return std::find(frameStableStyleIDs.begin(), frameStableStyleIDs.end(), id) ==
               frameStableStyleIDs.end();
    });
}

void StylePipeline::setSlotImageProvider(SlotImageProvider provider) {
    slotImageProvider_ = std::move(provider);
    if (keyEffect_) {
        keyEffect_->setBackgroundProvider(slotImageProvider_);
    }
}

// Seconds since the pipeline started, read without advancing the frame state. If the clock fails,
// the time of the last frame is used, or 0 before the first frame.
double StylePipeline::pipelineTime() const {
    const double now = frameClock_ ? frameClock_->now() - started_ : 0;
    return std::isfinite(now) ? now : lastFrameTime_.value_or(0);
}

// --- Caches ---

void StylePipeline::refreshStackCaches() {
    enabledStyles_.clear();
    enabledGeometricStyles_.clear();
    for (const auto& style : styles_) {
        if (enabledStyleIDs_.contains(style->id())) {
            enabledStyles_.push_back(style);
            // Has one entry for every entry of enabledStyles_, null for a style that is not
            // geometric, so both lists can share an index and the cast is not repeated for each
            // frame.
            enabledGeometricStyles_.push_back(dynamic_cast<GeometricStyle*>(style.get()));
        }
    }
    enabledVisualizers_.clear();
    for (const auto& visualizer : visualizers_) {
        if (enabledVisualizerIDs_.contains(visualizer->id())) {
            enabledVisualizers_.push_back(visualizer);
        }
    }
    // Each set is sorted, so equal sets hash alike; the sizes keep members from moving
    // between sets unnoticed.
    std::uint64_t hash = 0;
    for (const IDSet* set : {&enabledStyleIDs_, &enabledEffectIDs_, &enabledVisualizerIDs_}) {
        hash = mixHash(hash, set->size());
        for (const auto& id : *set) {
            hash = mixHash(hash, std::hash<std::string>{}(id));
        }
    }
    // Covers the three enabled sets only, not amounts, momentary effects or effect order. The
    // value is good for comparisons within one run, since std::hash need not give the same result
    // in another.
    cachedLiveStackSignature_ = hash;
}

// --- Resources ---

void StylePipeline::releaseResources(const IDSet& disabled) {
    releaseResources([&disabled](std::string_view id) { return disabled.contains(id); });
}

// Releases every listed visualizer that is not enabled now, whereas a change of the set releases
// only those it has just switched off.
void StylePipeline::releaseIdleVisualizerResources() {
    releaseResources([this](std::string_view id) { return !enabledVisualizerIDs_.contains(id); });
}

// Looks at compute visualizers and at holders of decoded frames separately, because one visualizer
// may be both and then needs both calls.
void StylePipeline::releaseResources(const std::function<bool(std::string_view)>& released) {
    for (const auto& visualizer : visualizers_) {
        if (auto* compute = dynamic_cast<ComputeVisualizer*>(visualizer.get());
            compute && released(visualizer->id())) {
            compute->releaseResources();
        }
    }
    for (const auto& visualizer : visualizers_) {
        if (auto* holder = dynamic_cast<DecodedFrameHolder*>(visualizer.get());
            holder && released(visualizer->id())) {
            holder->releaseDecodedFrames();
        }
    }
    releaseSharedMaskIfUnused();
}

// The mask is shared by the compute visualizers, so a single enabled one is enough to keep it.
void StylePipeline::releaseSharedMaskIfUnused() {
    for (const auto& visualizer : visualizers_) {
        if (dynamic_cast<ComputeVisualizer*>(visualizer.get()) &&
            enabledVisualizerIDs_.contains(visualizer->id())) {
            return;
        }
    }
    ComputeVisualizer::dropSharedMask();
}

// Blackout is tested before freeze, as in applyPipeline, so the reported reason matches the
// picture shown.
FlashGuard::Bypass StylePipeline::flashGuardBypass() const {
    if (isBlackout_) {
        return FlashGuard::Bypass::blackout;
    }
    return isFrozen_ ? FlashGuard::Bypass::frozen : FlashGuard::Bypass::none;
}

// --- Composition ---

Image StylePipeline::applyPipeline(const Image& source, const IDSet& skippingEffectIDs) {
    // Blackout wins over freeze but leaves the frozen image in place, so lifting it shows the same
    // frozen picture again.
    if (isBlackout_) {
        return StaticImages::black().cropped(source.extent());
    }
    // The held picture is returned whatever the source or the skipped effects are. No composition
    // takes place, so frame time does not advance either.
    if (isFrozen_ && frozenImage_) {
        return *frozenImage_;
    }
    Image out = composePipeline(source, skippingEffectIDs);
    if (isFrozen_) {
        frozenImage_ = out;
    }
    return out;
}

// Gives the time and step of one frame and records the time, so it must be called once per
// composed frame. A second call would measure the step from the first.
StylePipeline::FrameTime StylePipeline::nextFrameTime() {
    const double reading = frameClock_ ? frameClock_->now() - started_ : 0;
    FrameTime frame{};
    if (!std::isfinite(reading)) {
        // A clock that fails moves the looks on by one frame instead of handing them its value.
        frame = {lastFrameTime_.value_or(-firstFrameInterval) + firstFrameInterval,
                 firstFrameInterval};
    } else if (!lastFrameTime_) {
        frame = {reading, firstFrameInterval};
    } else {
        // A clock that runs backwards gives a step of 0, not a negative one. The upper bound also
        // covers the first frame after a long freeze or blackout.
        frame = {reading, std::clamp(reading - *lastFrameTime_, 0.0, maxFrameInterval)};
    }
    lastFrameTime_ = frame.now;
    return frame;
}

// Only enabled styles and visualizers are asked. The answer makes composePipeline run the
// segmentation effect even if the user has not switched it on.
bool StylePipeline::automaticPersonMaskNeeded() const {
    auto usesMask = [](const auto& look) { return look->usesPersonMask(); };
    return std::any_of(enabledStyles_.begin(), enabledStyles_.end(), usesMask) ||
           std::any_of(enabledVisualizers_.begin(), enabledVisualizers_.end(), usesMask);
}

Image StylePipeline::downscaledInput(const Image& source, double scale) {
    const Rect extent = source.extent();
    const bool usable = std::isfinite(extent.width) && std::isfinite(extent.height) &&
                        extent.width > 0 && extent.height > 0;
    // Written as a negated comparison so that a NaN scale also returns the source unchanged.
    if (!(scale < downscaleThreshold) || !usable) {
        return source;
    }
    // The origin is moved to zero before scaling. An image of 1920 by 1080 at (100, 50) and scale
    // 0.5 ends up 960 by 540 at (0, 0); scaling first would leave it at (-50, -25).
    return source.transformed(AffineTransform::translation(-extent.minX(), -extent.minY())
                                  .then(AffineTransform::scale(scale, scale)));
}

// Runs one frame through effects, styles and visualizers in that order. Times, triggers, clock and
// audio are read once at the top so that all looks of a frame work from the same readings.
Image StylePipeline::composePipeline(const Image& source, const IDSet& skippingEffectIDs) {
    const Rect sourceExtent = source.extent();
    // An empty, one-pixel or infinite source leaves the last usable program size in place.
    if (sourceExtent.width > 1 && sourceExtent.height > 1 && std::isfinite(sourceExtent.width) &&
        std::isfinite(sourceExtent.height)) {
        unscaledProgramExtent_ = Size{sourceExtent.width, sourceExtent.height};
    }
    const auto [now, dt] = nextFrameTime();
    const Image input = downscaledInput(source, renderScaleController_.effectiveScale());
    const TriggerEnvelopes triggers{services_.triggers->recent(), wallClock_()};
    const ClockSnapshot clock = services_.tempoClock->snapshot(services_.uptime());
    const bool maskNeeded = automaticPersonMaskNeeded();
    const std::optional<AudioFrame> audio =
        audioFrameProvider_ ? audioFrameProvider_() : std::nullopt;
    // The unit scale comes from the reduced input, so sizes given in units shrink with the render
    // scale. The mask starts empty and is filled in by the effects.
    StyleContext ctx{
        .time = now,
        .bpm = bpm_,
        .beatAnchorTime = beatAnchorTime_,
        .personMask = std::nullopt,
        .triggers = triggers,
        .clock = clock,
        .dt = dt,
        .unitScale = unitScale(input.extent().width),
        .audio = audio,
    };

    EffectFrame frame{input, std::nullopt};
    for (const auto& effect : orderedEffects_) {
        const std::string_view id = effect->id();
        const bool chosen = enabledEffectIDs_.contains(id) || momentaryEffectIDs_.contains(id);
        // The person segmentation runs unasked, only for its mask, when a look needs it.
        const bool forMask = maskNeeded && id == personMaskEffectID;
        // Skipping has the last word: it also stops a segmentation that would run only for its
        // mask.
        if ((!chosen && !forMask) || skippingEffectIDs.contains(id)) {
            continue;
        }
        // apply changes the frame in place, so the state before it is kept for the blend.
        const EffectFrame before = frame;
        effect->apply(frame, ctx);
        if (chosen) {
            // An effect at 0.3 is mixed with the frame it received. The amount is not used when
            // the effect runs only for its mask.
            if (const double amount = effectAmount(id); amount < 1) {
                frame = EffectStage::blend(before, frame, amount);
            }
        }
        // An effect may have moved the tempo.
        ctx.personMask = frame.personMask;
        // The context holds copies, so the tempo and anchor are read again for the effects and
        // styles that follow.
        ctx.bpm = bpm_;
        ctx.beatAnchorTime = beatAnchorTime_;
    }

    const bool keyOn =
        (enabledEffectIDs_.contains(keyEffectID) || momentaryEffectIDs_.contains(keyEffectID)) &&
        !skippingEffectIDs.contains(keyEffectID);
    // Without a KeyedForeground to ask for its placement, the keyed picture counts as placed in
    // front.
    const bool keepForeground =
        keyOn && (!keyEffect_ || keyEffect_->placement() < keyPlacementThreshold);

    Image result = frame.image;
    std::optional<Image> mask = frame.personMask;
    for (std::size_t i = 0; i < enabledStyles_.size(); ++i) {
        result = enabledStyles_[i]->apply(result, ctx);
        // A style that moves pixels must move the mask in the same way, or later styles and the
        // visualizers would get a mask that no longer fits the picture. The style itself still
        // sees the mask from before its change.
        if (GeometricStyle* geometric = enabledGeometricStyles_[i]; geometric && mask) {
            mask = geometric->transformMask(*mask, ctx);
            ctx.personMask = mask;
        }
    }

    const Rect extent = result.extent();
    // The negated comparisons also catch a NaN size. Returning here skips the foreground step,
    // which is only needed when visualizers are drawn over the picture.
    if (enabledVisualizerIDs_.empty() || !(extent.width > 0) || !(extent.height > 0)) {
        return result;
    }
    // Taken after the styles and before the first visualizer, so the picture laid on top at the
    // end is styled but has no visualizers in it.
    const std::optional<Image> foreground =
        keepForeground ? std::optional<Image>(result) : std::nullopt;
    for (const auto& visualizer : enabledVisualizers_) {
        const VisualizerFrame visualizerFrame{
            .upstream = result,
            .extent = extent,
            .time = now,
            .bpm = bpm_,
            .personMask = mask,
            .triggers = triggers,
            .clock = clock,
            .dt = dt,
            .audio = audio,
            .beatAnchorTime = beatAnchorTime_,
        };
        // Each visualizer gets the result of those before it as upstream. One that returns nothing
        // leaves the picture as it was.
        if (auto layer = visualizer->render(visualizerFrame)) {
            result = composite(*layer, result, visualizer->blend(), extent);
        }
    }
    if (foreground) {
        // Puts the keyed picture over the visualizers, which then show only where it is
        // transparent. Cropping keeps the result to the extent from before the visualizers.
        result = foreground->composited(CompositeMode::sourceOver, result).cropped(extent);
    }
    return result;
}

}  // namespace lumetra
