#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class StylePipeline;
class Tunable;

// One titled category of looks, in the pipeline's catalogue order; identified by its title.
struct TunableBrowserGroup {
    std::string title;
    std::vector<std::shared_ptr<Tunable>> items;

    const std::string& id() const { return title; }
};

// Sorts the looks the library shows (isVisibleInLibrary) into category groups by ordered
// keyword rules over the look's identifier, a blank and its name, lower-cased with Unicode's
// full mapping: the first rule with a keyword contained in that text decides, and a look that
// matches none falls in the last category. Groups come in the category order, empty ones left
// out. Stateless; main thread (it reads the pipeline).
namespace PipelineCategoryClassifier {

inline constexpr std::array<std::string_view, 6> styleCategoryOrder = {
    "Color", "Texture", "Beat", "Motion", "Person", "Other"};
inline constexpr std::array<std::string_view, 2> effectCategoryOrder = {"Framing", "Person Cutout"};
inline constexpr std::array<std::string_view, 7> visualizerCategoryOrder = {
    "Silhouette", "Glitch", "Lights", "Particles", "Motion", "Tools", "Other"};

std::vector<TunableBrowserGroup> styleGroups(const StylePipeline& pipeline);
std::vector<TunableBrowserGroup> effectGroups(const StylePipeline& pipeline);
// Built-in and media visualizers alike.
std::vector<TunableBrowserGroup> visualizerGroups(const StylePipeline& pipeline);

std::string_view styleCategory(const Tunable& style);
std::string_view effectCategory(const Tunable& effect);
std::string_view visualizerCategory(const Tunable& visualizer);

}  // namespace PipelineCategoryClassifier

}  // namespace lumetra
