/*
 * Checks how looks are sorted into the library's sections and categories. Small named looks first
 * pin the classifier's rules one by one. The built-in catalogue then goes through the grouping
 * functions, and a shared helper verifies that each visible look lands in exactly one group, in
 * the right order. An empty catalogue closes the round.
 */
#include "LiveStack/BuiltInCatalogue.h"
#include "Styles/PipelineTestLooks.h"
#include "UI/Library/PipelineCategoryClassifier.h"
#include "UI/Library/PipelineSection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace lumetra {
namespace {

namespace Classifier = PipelineCategoryClassifier;

// A look with nothing but an id, a name and a visibility, which the classifier tests fill in
// directly.
class NamedLook final : public Tunable {
public:
    NamedLook(std::string id, std::string name, bool visible = true)
        : id_(std::move(id)), name_(std::move(name)), visible_(visible) {}
    std::string_view id() const override { return id_; }
    std::string_view name() const override { return name_; }
    bool isVisibleInLibrary() const override { return visible_; }

private:
    // Owned copies: id() and name() return views into these strings, valid as long as the look
    // lives.
    std::string id_, name_;
    bool visible_;
};

TEST(PipelineSection, RawValuesRoundTripAndNothingElseMakesASection) {
    for (auto section :
         {PipelineSection::styles, PipelineSection::effects, PipelineSection::visuals,
          PipelineSection::media, PipelineSection::templates, PipelineSection::recordings}) {
        // Goes from section to raw text and back, so two sections sharing one text would fail
        // here.
        EXPECT_EQ(PipelineSection::from(PipelineSection(section).rawValue()), section);
    }
    EXPECT_EQ(PipelineSection(PipelineSection::visuals).rawValue(), "visuals");
    // Near misses: wrong case, empty, a different word and a trailing space. The text must match
    // exactly.
    for (const char* other : {"Styles", "", "visualizers", "media "}) {
        EXPECT_EQ(PipelineSection::from(other), std::nullopt) << other;
    }
}

TEST(PipelineCategoryClassifier, RulesAreTriedInOrderOverIdAndName) {
    // Several rows differ in one respect to show which input decides. "viz-edge-particles" is
    // Particles when named "Sparks" but Tools when named "Edge Particles", so the name counts and
    // the Tools rule comes before the Particles one. "Red Alert" as a name gives Lights, while the
    // hyphenated "viz-red-alert" does not. "EMBER GLOW" shows that case is ignored.
    const struct {
        const char* id;
        const char* name;
        const char* style;
        const char* visualizer;
    } cases[] = {
        {"person-strobe", "Person Strobe", "Person", "Silhouette"},
        {"passthrough", "None", "Color", "Other"},
        {"flash-wash", "Flash", "Texture", "Other"},
        {"viz-debris", "Falling", "Other", "Glitch"},
        {"viz-backlight", "Faint Backlight", "Motion", "Silhouette"},
        {"viz-edge-particles", "Sparks", "Other", "Particles"},
        {"viz-edge-particles", "Edge Particles", "Other", "Tools"},
        {"viz-red", "Red Alert", "Other", "Lights"},
        {"viz-red-alert", "Siren", "Other", "Other"},
        {"x", "EMBER GLOW", "Texture", "Other"},
        {"k", "Kaleidoscope", "Motion", "Motion"},
    };
    for (const auto& c : cases) {
        const NamedLook look(c.id, c.name);
        EXPECT_EQ(Classifier::styleCategory(look), c.style) << c.id << " " << c.name;
        EXPECT_EQ(Classifier::visualizerCategory(look), c.visualizer) << c.id << " " << c.name;
    }
    // The id says nothing about a person here; the name is enough for the category.
    EXPECT_EQ(Classifier::effectCategory(NamedLook("key", "Chroma Mask")), "Person Cutout");
    EXPECT_EQ(Classifier::effectCategory(NamedLook("silhouette", "Cutout")), "Person Cutout");
    EXPECT_EQ(Classifier::effectCategory(NamedLook("face-zoom", "Face Zoom")), "Framing");
}

class CatalogueGroupsTest : public testing::PipelineFixture {};

// Checks one list of groups against the catalogue it came from. `order` gives the permitted titles
// in sequence, and `category` recomputes a look's title; a null pointer skips that one check.
template <std::size_t N>
void expectGroupsPartitionVisibleLooks(const std::vector<TunableBrowserGroup>& groups,
                                       const auto& looks,
                                       const std::array<std::string_view, N>& order,
                                       std::string_view (*category)(const Tunable&)) {
    // Counts how often each id turns up over all the groups, for the check at the end.
    std::map<std::string, int> seen;
    std::size_t position = 0;
    for (const auto& group : groups) {
        EXPECT_FALSE(group.items.empty()) << group.title;
        const auto at = std::find(order.begin(), order.end(), group.title);
        // Must stop the helper here, since the position below is meaningless for an unknown title.
        // It returns from this function only; the calling test goes on.
        ASSERT_NE(at, order.end()) << group.title;
        EXPECT_GE(std::size_t(at - order.begin()), position) << "groups in category order";
        // One past this group's place, so the next group must come strictly later. After a group
        // at index 2 the next needs at least 3, and a repeated title fails.
        position = std::size_t(at - order.begin()) + 1;
        for (const auto& look : group.items) {
            ++seen[std::string(look->id())];
            if (category != nullptr) {
                EXPECT_EQ(category(*look), group.title) << look->id();
            }
        }
        // Catalogue order within the group.
        std::vector<std::string_view> catalogueOrder;
        // Walks the catalogue and keeps the ids found in this group, which yields the expected
        // order. An item that isn't in the catalogue makes the two lists differ as well.
        for (const auto& look : looks) {
            if (std::any_of(group.items.begin(), group.items.end(),
                            [&](const auto& item) { return item->id() == look->id(); })) {
                catalogueOrder.push_back(look->id());
            }
        }
        std::vector<std::string_view> groupOrder;
        for (const auto& item : group.items) {
            groupOrder.push_back(item->id());
        }
        EXPECT_EQ(groupOrder, catalogueOrder) << group.title;
    }
    for (const auto& look : looks) {
        // Looking up an id that was never counted inserts 0, which is right for a hidden look and
        // a failure for a visible one. A look in two groups would show 2.
        EXPECT_EQ(seen[std::string(look->id())], look->isVisibleInLibrary() ? 1 : 0) << look->id();
    }
}

TEST_F(CatalogueGroupsTest, EveryVisibleBuiltInLookLiesInExactlyOneGroup) {
    auto pipeline = build(builtInCatalogue());
    // Kept in a variable because the Color group is looked up in it again below.
    const auto styles = Classifier::styleGroups(*pipeline);
    expectGroupsPartitionVisibleLooks(styles, pipeline->styles(), Classifier::styleCategoryOrder,
                                      &Classifier::styleCategory);
    expectGroupsPartitionVisibleLooks(Classifier::effectGroups(*pipeline), pipeline->effects(),
                                      Classifier::effectCategoryOrder, &Classifier::effectCategory);
    expectGroupsPartitionVisibleLooks(Classifier::visualizerGroups(*pipeline),
                                      pipeline->visualizers(), Classifier::visualizerCategoryOrder,
                                      &Classifier::visualizerCategory);
    const auto color = std::find_if(styles.begin(), styles.end(),
                                    [](const auto& group) { return group.title == "Color"; });
    ASSERT_NE(color, styles.end());
    EXPECT_TRUE(std::any_of(color->items.begin(), color->items.end(),
                            [](const auto& look) { return look->id() == "passthrough"; }));
    const auto autoSmart =
        std::find_if(pipeline->effects().begin(), pipeline->effects().end(),
                     [](const auto& effect) { return effect->id() == "auto-smart-mode"; });
    // The effect may be absent from the catalogue; if it is there, it has to be hidden.
    if (autoSmart != pipeline->effects().end()) {
        EXPECT_FALSE((*autoSmart)->isVisibleInLibrary());
    }
}

TEST_F(CatalogueGroupsTest, AnEmptyCatalogueHasNoGroups) {
    testing::TestCatalogue looks;
    auto pipeline = build(looks.catalogue);
    // Categories without looks are left out, so the result is an empty list and not a row of empty
    // groups.
    EXPECT_TRUE(Classifier::styleGroups(*pipeline).empty());
    EXPECT_TRUE(Classifier::effectGroups(*pipeline).empty());
}

}  // namespace
}  // namespace lumetra
