/*
 * Saves, applies and resets the values of a small look through a JSON defaults file, under the key
 * "tunable." followed by the look's id. The pixel-unit size is stored as two entries, one for
 * legacy pixels and one for units. Each test gets its own folder, store and fixed date, and
 * relaunch() replaces the store with one read from disk, so a look built after it sees only what
 * reached the file. Problems with a saved entry are looked for in both the captured log and the
 * PersistenceHealth object.
 */
#include "Platform/Runtime/ManualMainQueue.h"
#include "Styles/PixelUnitValue.h"
#include "Styles/TunableDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lumetra {
namespace {

// A look with one plain parameter and one pixel-unit size.
class GlowLook : public Tunable {
public:
    std::string_view id() const override { return "glow"; }
    std::string_view name() const override { return "Glow"; }
    // Builds a new list at each call, with closures that point at this look, so a list must not
    // outlive it. The tests index into it: 0 is the intensity, 1 the legacy pixel size, 2 the size
    // in units.
    std::vector<TunableParameter> parameters() override {
        std::vector<TunableParameter> list{{
            .id = "intensity",
            .title = "Intensity",
            .range = {0, 1},
            .format = "%.2f",
            .originalDefault = 0.5,
            .get = [this] { return intensity; },
            .set = [this](double v) { intensity = v; },
        }};
        auto sizes = radius.parameters("radius", "Radius", {0, 100}, "%.0f");
        list.insert(list.end(), sizes.begin(), sizes.end());
        return list;
    }

    double intensity = 0.5;
    PixelUnitValue radius{12};
};

class TunableDefaultsTest : public ::testing::Test {
protected:
    // The members are initialised in this order and each needs earlier ones: the file its folder,
    // the store its file, the health its queue. Destruction runs backwards, so the store goes
    // before the folder.
    testing::TempDir dir;
    std::filesystem::path file = dir / "defaults.json";
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file);
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    // Fixed, so that the date in a reported issue can be compared exactly.
    WallClockTime date = WallClockTime{} + std::chrono::seconds(1'800'000'000);

    void apply(Tunable& look, const std::optional<std::string>& legacyID = std::nullopt) {
        TunableDefaults::apply(look, legacyID, *defaults, *health, [this] { return date; });
    }

    // As at the next launch: the store read again from its file.
    void relaunch() {
        // Flushing comes first so that the file holds the latest values, and the old store is gone
        // before the new one opens the same file.
        ASSERT_TRUE(defaults->flush());
        defaults.reset();
        defaults = std::make_unique<UserDefaults>(file);
    }
};

TEST_F(TunableDefaultsTest, SavedValuesAreAppliedWhenTheLookIsBuiltAgain) {
    GlowLook look;
    look.intensity = 0.8;
    // Sets only the units. The legacy parameter reads the units while it has no value of its own,
    // which is why both entries are saved as 40.
    look.parameters()[2].set(40);
    TunableDefaults::saveCurrent(look, *defaults);
    EXPECT_EQ(*defaults->json("tunable.glow"),
              (nlohmann::json{{"intensity", 0.8}, {"radius", 40.0}, {"radiusUnits", 40.0}}));

    relaunch();
    GlowLook rebuilt;
    apply(rebuilt);
    EXPECT_EQ(rebuilt.intensity, 0.8);
    EXPECT_EQ(rebuilt.radius.units(), 40);
    // Units and legacy entries saved equal do not pin the look to pixels.
    EXPECT_FALSE(rebuilt.radius.legacyPixels());
    EXPECT_TRUE(TunableDefaults::hasSavedDefaults(rebuilt, *defaults));
}

TEST_F(TunableDefaultsTest, SavedValuesAreClampedAndNonFiniteOnesSkipped) {
    struct Case {
        nlohmann::json saved;
        double intensity;
    };
    // Out-of-range numbers are clamped to 0...1, integers included. An unknown key, a null, a NaN
    // or a missing entry leaves the built-in 0.5.
    const Case cases[] = {
        {{{"intensity", 3.0}}, 1.0},
        {{{"intensity", -2}}, 0.0},
        {{{"intensity", 0.25}, {"retired", 9.0}}, 0.25},
        {{{"intensity", nullptr}}, 0.5},
        {{{"intensity", std::nan("")}}, 0.5},
        {{{"radiusUnits", 30.0}}, 0.5},
        {nlohmann::json::object(), 0.5},
    };
    for (const auto& c : cases) {
        defaults->setJSON("tunable.glow", c.saved);
        GlowLook look;
        apply(look);
        EXPECT_EQ(look.intensity, c.intensity) << c.saved.dump();
    }
}

TEST_F(TunableDefaultsTest, NonFiniteValueSavedSurvivesTheFileAndIsSkipped) {
    GlowLook look;
    // JSON has no NaN: the library writes it as null, so after the relaunch the entry is a null.
    // It must be skipped alone, with the radius of 30 still applied and no complaint about the
    // shape.
    look.intensity = std::nan("");
    look.parameters()[2].set(30);
    TunableDefaults::saveCurrent(look, *defaults);
    relaunch();

    testing::LogCapture log;
    GlowLook rebuilt;
    apply(rebuilt);
    EXPECT_EQ(rebuilt.intensity, 0.5);
    EXPECT_EQ(rebuilt.radius.units(), 30);
    EXPECT_EQ(log.count(LogCategory::storage, "unexpected shape"), 0u);
}

TEST_F(TunableDefaultsTest, ChangingThenResettingRestoresBuiltInValuesAndForgetsTheEntry) {
    GlowLook look;
    look.intensity = 0.9;
    look.parameters()[1].set(64);  // the legacy pixel entry
    TunableDefaults::saveCurrent(look, *defaults);
    // Differs from both the saved 0.9 and the built-in 0.5, so the check below can tell a real
    // reset from a value left alone or loaded again.
    look.intensity = 0.1;

    TunableDefaults::resetToBuiltIn(look, *defaults);
    EXPECT_EQ(look.intensity, 0.5);
    EXPECT_EQ(look.radius.units(), 12);
    EXPECT_FALSE(look.radius.legacyPixels());
    EXPECT_FALSE(TunableDefaults::hasSavedDefaults(look, *defaults));
    // Reading the file again shows that the entry was removed on disk and not just in memory.
    relaunch();
    EXPECT_FALSE(defaults->contains("tunable.glow"));
}

TEST_F(TunableDefaultsTest, LegacyEntryMovesToTheCurrentKeyUnlessOneIsThere) {
    const nlohmann::json legacyValues{{"intensity", 0.3}};
    defaults->setJSON("tunable.media:clips/intro.mp4", legacyValues);
    GlowLook look;
    apply(look, "media:clips/intro.mp4");
    EXPECT_EQ(look.intensity, 0.3);
    EXPECT_EQ(*defaults->json("tunable.glow"), legacyValues);
    EXPECT_FALSE(defaults->contains("tunable.media:clips/intro.mp4"));

    // Now both keys exist: the current one keeps its 0.3, and the legacy 0.9 is dropped without
    // being used.
    defaults->setJSON("tunable.media:clips/intro.mp4", {{"intensity", 0.9}});
    GlowLook again;
    apply(again, "media:clips/intro.mp4");
    EXPECT_EQ(again.intensity, 0.3);
    EXPECT_FALSE(defaults->contains("tunable.media:clips/intro.mp4"));

    // A legacy id equal to the look's own changes nothing.
    GlowLook same;
    // Both ids give the same key here, so moving the entry and then removing the legacy one would
    // delete the only copy.
    apply(same, "glow");
    EXPECT_EQ(*defaults->json("tunable.glow"), legacyValues);
    EXPECT_EQ(same.intensity, 0.3);
}

TEST_F(TunableDefaultsTest, MalformedEntryIsReportedAndLeavesBuiltInValues) {
    // A string, an object holding a string or a boolean, and an array: none is a dictionary of
    // numbers. Unlike a null, a value of the wrong type makes the whole entry count as malformed.
    for (const nlohmann::json& saved :
         {nlohmann::json("0.8"), nlohmann::json{{"intensity", "0.8"}},
          nlohmann::json{{"intensity", true}}, nlohmann::json::array({0.8})}) {
        defaults->setJSON("tunable.glow", saved);
        testing::LogCapture log;
        GlowLook look;
        look.intensity = 0.5;
        apply(look);
        EXPECT_EQ(look.intensity, 0.5) << saved.dump();
        EXPECT_EQ(log.count(LogCategory::storage,
                            "[Persistence] tunable.glow: saved defaults have an unexpected shape; "
                            "using built-in values"),
                  1u)
            << saved.dump();
        // The malformed entry stays in the store untouched, and so still counts as saved defaults.
        EXPECT_EQ(*defaults->json("tunable.glow"), saved);
        EXPECT_TRUE(TunableDefaults::hasSavedDefaults(look, *defaults));
        // The health object is shared by all four rounds, yet it holds a single issue each time: a
        // repeat for the same store does not add another. The log line, captured anew in each
        // round, does come every time.
        EXPECT_EQ(health->allIssues(),
                  (std::vector<PersistenceHealth::Issue>{{
                      .store = "tunable.glow",
                      .kind = PersistenceHealth::Issue::Kind::corrupt,
                      .detail = "saved tunable defaults are not a [String: Double] dictionary; "
                                "built-in values used",
                      .quarantinedAs = std::nullopt,
                      .at = date,
                  }}));
    }
    // Well-formed entries report nothing.
    auto fresh = PersistenceHealth::create(queue);
    // The fixture's health already holds the issue from the loop, hence a new one for this check.
    defaults->setJSON("tunable.glow", {{"intensity", 0.8}});
    GlowLook look;
    TunableDefaults::apply(look, std::nullopt, *defaults, *fresh);
    EXPECT_TRUE(fresh->allIssues().empty());
}

}  // namespace
}  // namespace lumetra
