#pragma once

#include "Control/TemplateStoreControlling.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Styles/PipelineTemplate.h"

#include <memory>
#include <string_view>
#include <vector>

namespace lumetra {

class StylePipeline;
class Tunable;
class UserDefaults;

// The saved templates: one list, stored as one versioned JSON payload under "lumetra.templates"
// in the user defaults (its version in the ".schemaVersion" sidecar). Loaded once at
// construction; every change updates the list first and then writes it whole. Observable (the
// list). Main thread.
class TemplateStore final : public TemplateStoreControlling, public ObservableObject {
public:
    // The defaults must outlive the store.
    TemplateStore(UserDefaults& defaults,
                  std::shared_ptr<PersistenceHealth> health = PersistenceHealth::sharedPointer(),
                  WallClock now = systemWallClock());

    const std::vector<PipelineTemplate>& templates() const override { return templates_; }

    // Appends the live stack as a new template under the trimmed name; a blank name does
    // nothing.
    void saveCurrent(std::string_view name, StylePipeline& pipeline);
    // A blank name, or an id not in the list, does nothing.
    void rename(const UUID& id, std::string_view name);
    // Removes every template with the id; writes the list also when none was removed.
    void remove(const UUID& id);
    // Makes the live stack what the template describes; what the pipeline cannot use is
    // skipped. Never fails.
    void apply(const PipelineTemplate& pipelineTemplate, StylePipeline& pipeline) override;

    // The look's parameters, each clamped to its range; non-finite values and unknown keys are
    // skipped.
    static void applyParameters(const std::map<std::string, double, std::less<>>* values,
                                Tunable& look);

private:
    void load();
    void save();

    PersistedJSONFile<std::vector<PipelineTemplate>> file_;
    std::vector<PipelineTemplate> templates_;
};

}  // namespace lumetra
