#pragma once

#include "Control/ControlCommand.h"
#include "Control/ControlOutcome.h"
#include "Styles/PipelineTemplate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class ControlHub;
class RecentPipelineTracker;
class StylePipeline;
class TemplateStore;
class Tunable;
class UserDefaults;

// The one place that says what a click, a drop or a slider of the pipeline controls does. The
// styles bar, the browsers and the library card call it.
//
// Stack switches call the pipeline directly, with the recents; the hub's observation of the
// pipeline broadcasts and saves them. Parameter writes and preset applies are commands on the
// hub's direct-producer road (handler, then log and save), so remote controllers see them and
// a running glide on the same path gives way. Without a hub, the same writes go through the
// setters and the store. A command the hub refuses is logged there and changes nothing.
//
// Main thread. The objects handed in must outlive the actions; the hub is held weakly.
class PipelineControlActions {
public:
    struct Objects {
        StylePipeline& pipeline;
        TemplateStore& templates;
        RecentPipelineTracker& recents;
        UserDefaults& defaults;
        std::weak_ptr<ControlHub> hub;
    };

    explicit PipelineControlActions(Objects objects);

    StylePipeline& pipeline() const { return pipeline_; }
    TemplateStore& templates() const { return templates_; }
    RecentPipelineTracker& recents() const { return recents_; }
    UserDefaults& defaults() const { return defaults_; }

    // --- Stack ---

    // A filter click: the only filter (again: "passthrough"); with stack, toggled on or off.
    void pickStyle(std::string_view id, bool stack);
    // Switches the camera tool or effect to the opposite of its state.
    void toggleEffect(std::string_view id);
    void toggleVisualizer(std::string_view id);
    // Clears every filter, camera tool and effect.
    void resetLiveStack();
    // A camera tool dropped onto the pill of targetID; false when the drop is refused.
    bool dropEffect(const std::vector<std::string>& droppedTexts, std::string_view targetID);

    // --- Parameters ---

    // One slider movement: the look's parameter to value at once.
    void setParameter(Tunable& look, std::string_view parameterID, double value);
    void setEffectAmount(std::string_view effectID, double amount);
    // Stores every parameter of the look, hidden ones included, as its defaults.
    void saveAsDefault(Tunable& look);
    // Forgets the look's defaults and returns every parameter to its built-in value.
    void resetToBuiltIn(Tunable& look);

    // --- Presets ---

    // Remembers the preset, then applies it without a transition.
    void applyTemplate(const PipelineTemplate& preset);
    // A blank name saves or renames nothing.
    void saveTemplate(std::string_view name);
    void renameTemplate(const UUID& id, std::string_view name);
    void deleteTemplate(const UUID& id);

    // The wire address of a look's parameter ("style.<id>.<param>", "effect.…", "visual.…"),
    // none when the pipeline holds no look with that id.
    std::optional<std::string> parameterPath(std::string_view lookID,
                                             std::string_view parameterID) const;
    // "ui-" and a random UUID.
    static std::string commandID();

private:
    ControlOutcome run(ControlCommand::ParamSet command);
    void setDirectly(Tunable& look, std::string_view parameterID, double value);

    StylePipeline& pipeline_;
    TemplateStore& templates_;
    RecentPipelineTracker& recents_;
    UserDefaults& defaults_;
    std::weak_ptr<ControlHub> hub_;
};

}  // namespace lumetra
