/*
 * Turns the live pipeline into named templates and puts a template back into a pipeline. Saving
 * copies the enabled ids, the parameter values and the effect order into a new entry of the list;
 * applying replays them through the pipeline's setters, translating legacy media ids on the way.
 * Each edit of the list announces the change, alters the list in memory and then writes it whole.
 * Applying leaves the stored list alone, so old ids stay in it as they were saved.
 */
#include "Library/TemplateStore.h"

#include "Control/ControlAddress.h"
#include "LiveStack/StylePipeline.h"
#include "Media/MediaItem.h"
#include "Styles/EnabledLookIDs.h"

#include <cmath>

namespace lumetra {

namespace {

constexpr std::string_view legacyMediaPrefix = "media:";

// A legacy "media:" + relative path names the media visualizer of that path.
std::string currentLookID(std::string_view id) {
    if (id.starts_with(legacyMediaPrefix)) {
        return MediaItem::stableID(id.substr(legacyMediaPrefix.size()));
    }
    return std::string(id);
}

std::map<std::string, double, std::less<>> snapshot(Tunable& look) {
    std::map<std::string, double, std::less<>> values;
    for (const auto& parameter : look.parameters()) {
        values[parameter.id] = parameter.get();
    }
    return values;
}

// Records just the looks in ids. A look without parameters still gets an empty entry, and apply()
// tells that apart from no entry at all.
template <typename Look>
void collect(PipelineTemplate::ParameterTable& table,
             const std::vector<std::shared_ptr<Look>>& looks, const StylePipeline::IDSet& ids) {
    for (const auto& look : looks) {
        if (ids.contains(look->id())) {
            table[std::string(look->id())] = snapshot(*look);
        }
    }
}

}  // namespace

TemplateStore::TemplateStore(UserDefaults& defaults, std::shared_ptr<PersistenceHealth> health,
                             WallClock now)
    : file_(PersistedPayloads::templates(),
            PersistedPayloads::templates().defaultsStorage(defaults), std::move(now),
            std::move(health)) {
    load();
}

void TemplateStore::load() {
    auto result = file_.load();
    // Corrupt or missing: empty; a newer schema keeps the list when it still decoded (the file
    // then refuses every write).
    if (result.value()) {
        templates_ = std::move(*result.value());
    }
}

void TemplateStore::save() {
    file_.save(templates_);
}

void TemplateStore::saveCurrent(std::string_view name, StylePipeline& pipeline) {
    const std::string_view trimmed = ControlAddress::trimmed(name);
    if (trimmed.empty()) {
        return;
    }
    // The id is drawn anew each time, so saving twice under one name gives two separate templates.
    PipelineTemplate made;
    made.id = UUID::random();
    made.name = std::string(trimmed);
    made.enabledStyleIDs = enabledLookIDs(pipeline.styles(), pipeline.enabledStyleIDs());
    made.enabledEffectIDs = enabledLookIDs(pipeline.effects(), pipeline.enabledEffectIDs());
    made.enabledVisualizerIDs =
        enabledLookIDs(pipeline.visualizers(), pipeline.enabledVisualizerIDs());
    collect(made.parameters, pipeline.styles(), pipeline.enabledStyleIDs());
    collect(made.parameters, pipeline.effects(), pipeline.enabledEffectIDs());
    // Must follow the collect() for effects, which assigns the whole entry and would wipe an
    // amount written earlier. An amount of 1 is left out, since apply() reads a missing "amount"
    // in an existing entry as 1.0; an amount of 0.4 is stored as 0.4.
    for (const auto& effect : pipeline.effects()) {
        const auto id = effect->id();
        const auto amount = pipeline.effectAmounts().find(id);
        if (pipeline.enabledEffectIDs().contains(id) && amount != pipeline.effectAmounts().end() &&
            amount->second != 1) {
            made.parameters[std::string(id)]["amount"] = amount->second;
        }
    }
    collect(made.parameters, pipeline.visualizers(), pipeline.enabledVisualizerIDs());
    made.effectOrder = pipeline.effectOrder();
    // Observers are told before the list changes, here as in rename() and remove(). The write
    // comes last because it stores whatever the list holds by then.
    publishChange();
    templates_.push_back(std::move(made));
    save();
}

void TemplateStore::rename(const UUID& id, std::string_view name) {
    const std::string_view trimmed = ControlAddress::trimmed(name);
    if (trimmed.empty()) {
        return;
    }
    auto found = std::find_if(templates_.begin(), templates_.end(),
                              [&](const PipelineTemplate& t) { return t.id == id; });
    if (found == templates_.end()) {
        return;
    }
    publishChange();
    found->name = std::string(trimmed);
    save();
}

void TemplateStore::remove(const UUID& id) {
    publishChange();
    std::erase_if(templates_, [&](const PipelineTemplate& t) { return t.id == id; });
    save();
}

// Walks the look's own parameters, not the stored keys, so a stored key that no parameter carries
// has no effect. A null map means that the template has no entry for this look, which then keeps
// its present values.
void TemplateStore::applyParameters(const std::map<std::string, double, std::less<>>* values,
                                    Tunable& look) {
    if (values == nullptr) {
        return;
    }
    for (const auto& parameter : look.parameters()) {
        const auto value = values->find(parameter.id);
        if (value != values->end() && std::isfinite(value->second)) {
            parameter.set(parameter.range.clamp(value->second));
        }
    }
}

void TemplateStore::apply(const PipelineTemplate& t, StylePipeline& pipeline) {
    // Comes before the setters, so that whatever it does to the enabled sets is replaced by the
    // template's own.
    pipeline.relinquishAutoSmartMode();
    pipeline.setEnabledStyleIDs({t.enabledStyleIDs.begin(), t.enabledStyleIDs.end()});
    pipeline.setEnabledEffectIDs({t.enabledEffectIDs.begin(), t.enabledEffectIDs.end()});
    // A template without a stored order gets the order in which the pipeline lists its effects,
    // not the order left by earlier use.
    if (t.effectOrder) {
        pipeline.setEffectOrder(*t.effectOrder);
    } else {
        std::vector<std::string> catalogue;
        for (const auto& effect : pipeline.effects()) {
            catalogue.emplace_back(effect->id());
        }
        pipeline.setEffectOrder(catalogue);
    }
    StylePipeline::IDSet visualizers;
    // A template without a visualizer list ends up with an empty set, which turns every visualizer
    // off. A legacy id and its current form collapse into one member.
    for (const auto& id : t.enabledVisualizerIDs.value_or(std::vector<std::string>{})) {
        visualizers.insert(currentLookID(id));
    }
    pipeline.setEnabledVisualizerIDs(std::move(visualizers));

    // The first entry met under a key wins when legacy and current keys meet.
    PipelineTemplate::ParameterTable values;
    for (const auto& [id, entry] : t.parameters) {
        values.try_emplace(currentLookID(id), entry);
    }
    // Returns a pointer into values, which stays unchanged from here on, or null when the template
    // says nothing about the look.
    const auto entry = [&](std::string_view id) {
        const auto found = values.find(id);
        return found == values.end() ? nullptr : &found->second;
    };
    for (const auto& style : pipeline.styles()) {
        applyParameters(entry(style->id()), *style);
    }
    for (const auto& effect : pipeline.effects()) {
        const auto* effectValues = entry(effect->id());
        applyParameters(effectValues, *effect);
        // An effect without an entry keeps the amount it has; one with an entry but no "amount"
        // goes back to 1.0.
        if (effectValues != nullptr) {
            const auto amount = effectValues->find("amount");
            pipeline.setEffectAmount(effect->id(),
                                     amount == effectValues->end() ? 1.0 : amount->second);
        }
    }
    for (const auto& visualizer : pipeline.visualizers()) {
        applyParameters(entry(visualizer->id()), *visualizer);
    }
    pipeline.notifyChange();
}

}  // namespace lumetra
