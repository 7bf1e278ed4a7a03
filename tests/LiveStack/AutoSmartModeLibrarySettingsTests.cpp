/*
 * Checks how the stored style and visualizer pools are read from and written to user defaults.
 * Each test works on a settings file in its own temporary directory: raw JSON is stored under a
 * key, or a selection is saved, and load() is compared with the selection it should yield.
 * Unusable values give the defaults, while a valid array counts as a choice even when empty.
 */
#include "LiveStack/AutoSmartModeLibrarySettings.h"

#include "Media/MediaItem.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
namespace Settings = AutoSmartModeLibrarySettings;

class AutoSmartLibrarySettingsTest : public ::testing::Test {
protected:
    // Declared before defaults, whose initialiser needs the path.
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};

    void store(std::string_view key, const nlohmann::json& value) {
        defaults.setJSON(std::string(key), value);
    }
};

TEST_F(AutoSmartLibrarySettingsTest, AbsentOrMalformedKeysGiveTheDefaults) {
    EXPECT_EQ(Settings::load(defaults),
              (Settings::Selection{Settings::defaultStyleIDs, Settings::defaultVisualizerIDs}));
    // A string, an object, and an array that one non-string element makes unusable as a whole.
    for (const nlohmann::json& bad :
         {nlohmann::json("bloom"), nlohmann::json{{"a", 1}}, nlohmann::json{"bloom", 3}}) {
        store(Settings::styleIDsKey, bad);
        store(Settings::visualizerIDsKey, bad);
        EXPECT_EQ(Settings::load(defaults),
                  (Settings::Selection{Settings::defaultStyleIDs, Settings::defaultVisualizerIDs}))
            << bad.dump();
    }
}

TEST_F(AutoSmartLibrarySettingsTest, StoredArraysAreThePoolsEvenWhenEmpty) {
    store(Settings::styleIDsKey, nlohmann::json::array());
    store(Settings::visualizerIDsKey, nlohmann::json::array());
    EXPECT_EQ(Settings::load(defaults), Settings::Selection{});

    const std::string stable = MediaItem::stableID("Loops/clip one.mp4");
    store(Settings::styleIDsKey, {"passthrough", "thermal", "passthrough", "bloom"});
    store(Settings::visualizerIDsKey, {"media:Loops/clip one.mp4", stable, "viz-bands"});
    const auto loaded = Settings::load(defaults);
    // Both "passthrough" entries are dropped; the rest keep their order.
    EXPECT_THAT(loaded.styleIDs, ElementsAre("thermal", "bloom"));
    // The "media:" path loads as its stable ID, and duplicates stay, hence stable twice.
    EXPECT_THAT(loaded.visualizerIDs, ElementsAre(stable, stable, "viz-bands"));
}

TEST_F(AutoSmartLibrarySettingsTest, SaveReplacesBothPools) {
    Settings::save(defaults, {{"bloom"}, {}});
    EXPECT_EQ(Settings::load(defaults), (Settings::Selection{{"bloom"}, {}}));
    EXPECT_EQ(defaults.json(std::string(Settings::styleIDsKey)), nlohmann::json({"bloom"}));
}

}  // namespace
}  // namespace lumetra
