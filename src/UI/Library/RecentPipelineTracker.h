#pragma once

#include "Platform/Runtime/Signal.h"
#include "UI/Library/PipelineSection.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class StylePipeline;
class TemplateStore;
class Tunable;
class UUID;
struct PipelineTemplate;
class UserDefaults;

// The styles, effects, visualizers and templates the operator picked last, newest first, at
// most 14 each, kept in the user defaults under "lumetra.recent." + the section's raw value.
// Every pick writes its list, also when it did not change. Entries whose look or template is
// gone stay stored and are skipped when read.
//
// Observable: objectWillChange comes before a list takes a new value. Main thread.
class RecentPipelineTracker : public ObservableObject {
public:
    static constexpr std::size_t maxEntries = 14;

    // Reads the four lists; a missing key or anything but an array of strings is empty. The
    // defaults must outlive the tracker.
    explicit RecentPipelineTracker(UserDefaults& defaults);

    static std::string key(PipelineSection section);

    const std::vector<std::string>& recentStyleIDs() const { return recentStyleIDs_; }
    const std::vector<std::string>& recentEffectIDs() const { return recentEffectIDs_; }
    const std::vector<std::string>& recentVisualizerIDs() const { return recentVisualizerIDs_; }
    // Upper-case UUID strings.
    const std::vector<std::string>& recentTemplateIDs() const { return recentTemplateIDs_; }

    // "passthrough" is never remembered.
    void rememberStyle(std::string_view id);
    void rememberEffect(std::string_view id);
    void rememberVisualizer(std::string_view id);
    void rememberTemplate(const UUID& id);

    // The visible looks of that kind picked lately and not on now, newest first.
    std::vector<std::shared_ptr<Tunable>> recentStyles(const StylePipeline& pipeline) const;
    std::vector<std::shared_ptr<Tunable>> recentEffects(const StylePipeline& pipeline) const;
    std::vector<std::shared_ptr<Tunable>> recentVisualizers(const StylePipeline& pipeline) const;
    // The templates applied lately, newest first, without the one that matches the live stack.
    std::vector<PipelineTemplate> recentTemplates(const TemplateStore& store,
                                                  const std::optional<UUID>& currentID) const;

    // The list with the id moved to its front, at most 14 long.
    static std::vector<std::string> remembered(std::vector<std::string> list, std::string_view id);

private:
    void remember(std::vector<std::string>& list, std::string_view id, PipelineSection section);

    UserDefaults& defaults_;
    std::vector<std::string> recentStyleIDs_;
    std::vector<std::string> recentEffectIDs_;
    std::vector<std::string> recentVisualizerIDs_;
    std::vector<std::string> recentTemplateIDs_;
};

}  // namespace lumetra
