/*
 * Carries out clicks, drops and slider moves on the pipeline controls. Stack switches note the
 * look in the recents and then call the pipeline. Parameter writes and preset applies first lock
 * the weak hub: if it is alive they become commands with a fresh id, which are handled and then
 * logged with their outcome. If it is gone, the same change is made on the look, the pipeline or
 * the store directly, and where a look's own values were written the pipeline is notified by hand.
 */
#include "UI/Controls/PipelineControlActions.h"

#include "Control/ControlAddress.h"
#include "Control/ControlHub.h"
#include "Library/TemplateStore.h"
#include "LiveStack/StylePipeline.h"
#include "Styles/TunableDefaults.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <algorithm>

namespace lumetra {

namespace {

template <typename Look>
bool holds(const std::vector<std::shared_ptr<Look>>& looks, std::string_view id) {
    return std::any_of(looks.begin(), looks.end(),
                       [id](const auto& look) { return look->id() == id; });
}

}  // namespace

// Objects arrives by value, so moving the weak pointer out leaves the caller's own hub pointer
// alone. The other members are references to the caller's objects.
PipelineControlActions::PipelineControlActions(Objects objects)
    : pipeline_(objects.pipeline),
      templates_(objects.templates),
      recents_(objects.recents),
      defaults_(objects.defaults),
      hub_(std::move(objects.hub)) {}

std::string PipelineControlActions::commandID() {
    return "ui-" + UUID::random().string();
}

// The recents are written on every click, including one that switches a stacked style off again.
void PipelineControlActions::pickStyle(std::string_view id, bool stack) {
    recents_.rememberStyle(id);
    if (stack) {
        pipeline_.toggleStyle(id);
    } else {
        pipeline_.selectStyle(id);
    }
}

void PipelineControlActions::toggleEffect(std::string_view id) {
    recents_.rememberEffect(id);
    // The new state is the opposite of what the pipeline reports now, so two calls in a row cancel
    // out.
    pipeline_.setEffectEnabled(id, !pipeline_.enabledEffectIDs().contains(id));
}

void PipelineControlActions::toggleVisualizer(std::string_view id) {
    recents_.rememberVisualizer(id);
    pipeline_.setVisualizerEnabled(id, !pipeline_.enabledVisualizerIDs().contains(id));
}

void PipelineControlActions::resetLiveStack() {
    // The first list is not left empty: it names the passthrough style, while the other two lists
    // are cleared.
    pipeline_.replaceLiveStack({std::string(StylePipeline::passthroughID)}, {}, {});
}

bool PipelineControlActions::dropEffect(const std::vector<std::string>& droppedTexts,
                                        std::string_view targetID) {
    // No index comes back for an empty drop, a drop onto itself or a target outside the effect
    // order.
    const auto index =
        PipelineControlRules::dropIndex(droppedTexts, targetID, pipeline_.effectOrder());
    if (!index) {
        return false;
    }
    // front() is valid here, because dropIndex gives no index for an empty list.
    const std::string& dropped = droppedTexts.front();
    if (hub_.lock()) {
        // The "order" stage parameter moves the effect; a text naming no effect is refused by
        // the hub and changes nothing.
        ControlCommand::ParamSet command;
        command.path = ControlAddress::effectParam(dropped, "order").wire();
        // The position travels as a double like other parameter values: index 2 is sent as 2.0.
        command.value = double(*index);
        run(std::move(command));
    } else {
        pipeline_.moveEffect(dropped, *index);
    }
    return true;
}

// The lists are searched as styles, effects, visualizers, so an id present in two of them gets the
// address of the earlier one. Only the look is checked; the parameter id goes into the address as
// given.
std::optional<std::string> PipelineControlActions::parameterPath(
    std::string_view lookID, std::string_view parameterID) const {
    std::string id(lookID);
    std::string parameter(parameterID);
    if (holds(pipeline_.styles(), lookID)) {
        return ControlAddress::styleParam(std::move(id), std::move(parameter)).wire();
    }
    if (holds(pipeline_.effects(), lookID)) {
        return ControlAddress::effectParam(std::move(id), std::move(parameter)).wire();
    }
    if (holds(pipeline_.visualizers(), lookID)) {
        return ControlAddress::visualParam(std::move(id), std::move(parameter)).wire();
    }
    return std::nullopt;
}

// Callers must have found the hub alive first, since the locked pointer is used here without a
// test. The id and mode set here replace whatever the caller put in the command.
ControlOutcome PipelineControlActions::run(ControlCommand::ParamSet command) {
    auto hub = hub_.lock();
    command.id = commandID();
    command.mode = RampMode::absolute;
    ControlOutcome outcome = hub->handleParamSet(command, std::nullopt);
    // Logging comes last: it needs the outcome, and it takes the command by move.
    hub->logAndScheduleSave(ControlCommand(std::move(command)), outcome);
    return outcome;
}

void PipelineControlActions::setDirectly(Tunable& look, std::string_view parameterID,
                                         double value) {
    for (auto& parameter : look.parameters()) {
        // A parameter without a setter is passed over. If none matches, nothing is written and the
        // pipeline is not notified.
        if (parameter.id == parameterID && parameter.set) {
            parameter.set(value);
            // The setter belongs to the parameter, not to the pipeline, so the change is announced
            // here.
            pipeline_.notifyChange();
            return;
        }
    }
}

void PipelineControlActions::setParameter(Tunable& look, std::string_view parameterID,
                                          double value) {
    // Two cases end in the direct write: no hub, or a look that the pipeline does not hold and
    // that therefore has no address.
    if (hub_.lock()) {
        if (auto path = parameterPath(look.id(), parameterID)) {
            ControlCommand::ParamSet command;
            command.path = std::move(*path);
            command.value = value;
            run(std::move(command));
            return;
        }
    }
    setDirectly(look, parameterID, value);
}

// The address is built without looking the effect up, unlike in setParameter.
void PipelineControlActions::setEffectAmount(std::string_view effectID, double amount) {
    if (hub_.lock()) {
        ControlCommand::ParamSet command;
        command.path = ControlAddress::effectParam(std::string(effectID), "amount").wire();
        command.value = amount;
        run(std::move(command));
        return;
    }
    pipeline_.setEffectAmount(effectID, amount);
}

void PipelineControlActions::saveAsDefault(Tunable& look) {
    TunableDefaults::saveCurrent(look, defaults_);
}

void PipelineControlActions::resetToBuiltIn(Tunable& look) {
    auto hub = hub_.lock();
    if (!hub) {
        TunableDefaults::resetToBuiltIn(look, defaults_);
        pipeline_.notifyChange();
        return;
    }
    // The stored defaults go first, and they go even when the batch below turns out empty.
    defaults_.remove(TunableDefaults::key(look.id()));
    ControlCommand::ParamBatch batch;
    batch.id = commandID();
    for (const auto& parameter : look.parameters()) {
        // The path depends on the look being in the pipeline, so either all its parameters get an
        // entry or none does.
        if (auto path = parameterPath(look.id(), parameter.id)) {
            batch.entries.push_back({std::move(*path), parameter.originalDefault});
        }
    }
    if (batch.entries.empty()) {
        return;
    }
    // One batch with one id resets the whole look, so it is handled and logged once rather than
    // per parameter.
    ControlOutcome outcome = hub->handleParamBatch(batch);
    hub->logAndScheduleSave(ControlCommand(std::move(batch)), outcome);
}

void PipelineControlActions::applyTemplate(const PipelineTemplate& preset) {
    recents_.rememberTemplate(preset.id);
    auto hub = hub_.lock();
    if (!hub) {
        templates_.apply(preset, pipeline_);
        return;
    }
    ControlCommand::TemplateApply command;
    command.id = commandID();
    // The command names the preset by id only, whereas the route without a hub hands over the
    // preset itself.
    command.templateID = preset.id.string();
    ControlOutcome outcome = hub->handleTemplateApply(command);
    hub->logAndScheduleSave(ControlCommand(std::move(command)), outcome);
}

void PipelineControlActions::saveTemplate(std::string_view name) {
    templates_.saveCurrent(name, pipeline_);
}

void PipelineControlActions::renameTemplate(const UUID& id, std::string_view name) {
    templates_.rename(id, name);
}

void PipelineControlActions::deleteTemplate(const UUID& id) {
    templates_.remove(id);
}

}  // namespace lumetra
