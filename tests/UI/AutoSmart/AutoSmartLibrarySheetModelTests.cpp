/*
 * Checks the model behind the sheet that picks which looks may be used. It opens with a copy of
 * the stored selection, or the default one when nothing is stored, and changes only that copy
 * until save writes it back. Filters and effects are separate sections with their own selections,
 * and the query narrows what is listed but not what the whole-section actions reach. The fixture
 * gives the looks names unlike their identifiers, to tell which of the two a search has matched.
 */
#include "UI/AutoSmart/AutoSmartLibrarySheetModel.h"

#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "Styles/PipelineTestLooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using IDSet = AutoSmartLibrarySheetModel::IDSet;
namespace Settings = AutoSmartModeLibrarySettings;

// A look whose name differs from its identifier.
template <typename Base>
class Named : public Base {
public:
    Named(std::string id, std::string name, std::shared_ptr<testing::LookLog> log)
        : Base(std::move(id), std::move(log)), name_(std::move(name)) {}
    // The view points into name_, so it is valid only as long as the look lives.
    std::string_view name() const override { return name_; }

private:
    std::string name_;
};

class AutoSmartSheetTest : public testing::PipelineFixture {
protected:
    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline;
    // Computed by the same function for the catalogue and the expectations, so no test depends on
    // how the identifier is formed.
    std::string media = MediaItem::stableID("Loops/ocean.mp4");

    void SetUp() override {
        PipelineFixture::SetUp();
        // The default filters in another order than the library's, and one more.
        for (const char* id : {"passthrough", "thermal", "bloom", "film-grain", "desaturate",
                               "palette-map", "posterize", "halftone", "atmospheric-haze",
                               "chromatic-throb", "floating-dust", "mirror-h"}) {
            looks.style(
                std::make_shared<Named<testing::TestStyle>>(id, std::string("Look ") + id, log));
        }
        for (const char* id :
             {"viz-wireframe-pressure", "viz-ghost-echo-wall", "viz-vortex-scanner", "viz-bands"}) {
            // All four share the name "Wall", so a search for "viz-" can find them only by
            // identifier.
            looks.visualizer(std::make_shared<Named<testing::TestVisualizer>>(id, "Wall", log));
        }
        looks.visualizer(std::make_shared<Named<testing::TestVisualizer>>(media, "ocean", log));
        pipeline = build(looks.catalogue);
    }

    std::vector<std::string> shownIDs(const AutoSmartLibrarySheetModel& sheet) {
        std::vector<std::string> out;
        for (const auto& group : sheet.visibleGroups()) {
            for (const auto& look : group.items) {
                // An explicit string is built here because a string_view does not convert to one
                // by itself.
                out.emplace_back(look->id());
            }
        }
        return out;
    }
};

TEST_F(AutoSmartSheetTest, OpensWithTheStoredPoolsAndSearchesNamesAndIdentifiers) {
    AutoSmartLibrarySheetModel sheet(*pipeline, defaults);
    // Twelve filters are registered: ten defaults, mirror-h and passthrough. Of the five effects,
    // viz-bands and the media one are not in the default selection.
    EXPECT_EQ(sheet.countLine(), "10 filters / 3 effects");
    EXPECT_EQ(sheet.selectedStyleIDs().size(), 10u);
    EXPECT_FALSE(sheet.currentSectionIDs().contains("passthrough"));
    for (const auto& group : sheet.visibleGroups()) {
        for (const auto& look : group.items) {
            EXPECT_NE(look->id(), "passthrough");
        }
    }
    // A query of blanks counts as none and lists all eleven filters, the twelve without
    // passthrough.
    sheet.setQuery("  \n ");
    EXPECT_EQ(shownIDs(sheet).size(), 11u);
    sheet.setSection(AutoSmartLibrarySection::effects);
    sheet.setQuery("viz-");
    EXPECT_THAT(shownIDs(sheet),
                ::testing::UnorderedElementsAre("viz-wireframe-pressure", "viz-ghost-echo-wall",
                                                "viz-vortex-scanner", "viz-bands"));
    // Letter case is ignored: the look is named "ocean".
    sheet.setQuery("OCEAN");
    EXPECT_THAT(shownIDs(sheet), ElementsAre(media));
    EXPECT_EQ(sheet.searchPlaceholder(), std::string("Search effects"));
}

TEST_F(AutoSmartSheetTest, AllAndNoneActOnTheWholeSectionWhateverTheSearchShows) {
    AutoSmartLibrarySheetModel sheet(*pipeline, defaults);
    sheet.setQuery("no such look");
    EXPECT_TRUE(sheet.visibleGroups().empty());  // "NO MATCHES"
    sheet.clearCurrentSection();
    EXPECT_TRUE(sheet.selectedStyleIDs().empty());
    EXPECT_EQ(sheet.selectedVisualizerIDs().size(), 3u);  // the other section keeps its own
    sheet.selectAllCurrentSection();
    // Eleven and not ten: mirror-h is taken in although it is no default, and passthrough still
    // stays out.
    EXPECT_EQ(sheet.selectedStyleIDs().size(), 11u);
    EXPECT_FALSE(sheet.selectedStyleIDs().contains("passthrough"));
    sheet.setQuery("bloom");
    // The group is a copy, but selectedCount looks at the sheet's present selection, so the same
    // group gives 1 before the toggle and 0 after it.
    const auto group = sheet.visibleGroups().front();
    EXPECT_EQ(sheet.selectedCount(group), 1u);
    sheet.toggle("bloom");
    EXPECT_EQ(sheet.selectedCount(group), 0u);
    EXPECT_FALSE(sheet.isSelected("bloom"));
}

TEST_F(AutoSmartSheetTest, SaveStoresLibraryOrderAndNothingElseStores) {
    Settings::save(defaults, {{"passthrough", "bloom"}, {"viz-bands"}});
    {
        // Closing without saving stores nothing.
        AutoSmartLibrarySheetModel sheet(*pipeline, defaults);
        // The stored passthrough is dropped on opening, since the sheet does not offer it.
        EXPECT_EQ(sheet.selectedStyleIDs(), IDSet{"bloom"});
        sheet.toggle("thermal");
    }
    EXPECT_EQ(Settings::load(defaults), (Settings::Selection{{"bloom"}, {"viz-bands"}}));

    AutoSmartLibrarySheetModel sheet(*pipeline, defaults);
    sheet.reset();
    sheet.save(defaults);
    // ElementsAre checks the order too: it is the one in which SetUp registers the filters,
    // without passthrough and mirror-h.
    EXPECT_THAT(
        Settings::load(defaults).styleIDs,
        ElementsAre("thermal", "bloom", "film-grain", "desaturate", "palette-map", "posterize",
                    "halftone", "atmospheric-haze", "chromatic-throb", "floating-dust"));
    EXPECT_THAT(Settings::load(defaults).visualizerIDs,
                ElementsAre("viz-wireframe-pressure", "viz-ghost-echo-wall", "viz-vortex-scanner"));

    // A media visualizer is saved under its stable identifier; unknown ones drop out.
    AutoSmartLibrarySheetModel again(*pipeline, defaults);
    again.setSection(AutoSmartLibrarySection::effects);
    again.clearCurrentSection();
    again.toggle(media);
    // The toggle takes an identifier the catalogue does not have; it is gone only after the save.
    again.toggle("viz-gone");
    again.save(defaults);
    EXPECT_THAT(Settings::load(defaults).visualizerIDs, ElementsAre(media));
}

// The words shown differ from the enum's: low reads "light" and high reads "heavy".
TEST(AutoSmartCostBadge, NamesEachCost) {
    EXPECT_EQ(std::string(costBadge(PerformanceCost::low).text), "light");
    EXPECT_EQ(std::string(costBadge(PerformanceCost::medium).text), "medium");
    EXPECT_EQ(std::string(costBadge(PerformanceCost::high).text), "heavy");
    EXPECT_THAT(costBadge(PerformanceCost::high).help, ::testing::HasSubstr("frame rate"));
}

}  // namespace
}  // namespace lumetra
