#pragma once

#include "LiveStack/StylePipeline.h"
#include "UI/Library/PipelineSection.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

struct MediaItem;
class TemplateStore;

// What the library card shows apart from any widget: its sections and their counts, and the
// texts of its three text prompts. Stateless; main thread where it reads the pipeline.
namespace LibraryCardModel {

// The picker's sections, in order.
inline constexpr std::array<PipelineSection, 6> sections = {
    PipelineSection::styles, PipelineSection::effects,   PipelineSection::visuals,
    PipelineSection::media,  PipelineSection::templates, PipelineSection::recordings};

// "Filters", "Camera", "Effects", "Media", "Presets", "Recordings".
std::string_view sectionTitle(PipelineSection section);

// One count per section, by the section's raw order.
struct SectionCounts {
    std::array<long long, 6> values{};
    long long operator[](PipelineSection section) const { return values[section]; }
    friend bool operator==(const SectionCounts&, const SectionCounts&) = default;
};

// The media files whose visualizer is on; an enabled identifier whose file is gone does not
// count. mediaIDs are the items' stable identifiers.
std::size_t enabledMediaCount(const std::vector<std::string>& mediaIDs,
                              const StylePipeline::IDSet& enabledVisualizerIDs);
std::vector<std::string> stableIDs(const std::vector<MediaItem>& items);

// Active filters, camera tools and effects; enabled media; 1 while a preset matches the stack;
// the recordings.
SectionCounts sectionCounts(const StylePipeline& pipeline, const TemplateStore& templates,
                            const std::vector<std::string>& mediaIDs, std::size_t recordings);

// Under "NO PRESETS" while no preset is saved at all: how to save one.
inline constexpr std::string_view presetsEmptyHint =
    "Press SAVE in the styles bar to keep the current filters, camera tools and effects as a "
    "preset.";

// --- Prompts ---

inline constexpr std::string_view renamePresetTitle = "Rename preset";
inline constexpr std::string_view renameMediaTitle = "Rename media";
inline constexpr std::string_view newFolderTitle = "New folder";
inline constexpr std::string_view namePlaceholder = "Name";
inline constexpr std::string_view folderNamePlaceholder = "Folder name";

// "Created under " and the media folder with a trailing "/", the home folder written "~".
std::string newFolderMessage(const std::filesystem::path& mediaDirectory,
                             const std::optional<std::filesystem::path>& home);

}  // namespace LibraryCardModel

}  // namespace lumetra
