#include "Platform/Files/UserDefaults.h"
#include "TestSupport/TempDir.h"
#include "UI/App/MainWindowState.h"
#include "UI/Kit/WindowPlacement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumetra {
namespace {

using Restore = MainWindowState::Restore;

struct MainWindowStateTest : ::testing::Test {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    const std::vector<Rect> screens{{0, 0, 1920, 1050}};
    Restore restore() const {
        return MainWindowState::restore(defaults, screens, {980, 520}, 420, 520);
    }
};

TEST_F(MainWindowStateTest, AFirstLaunchFillsTheScreen) {
    EXPECT_EQ(restore(), (Restore{std::nullopt, true, std::nullopt}));
}

TEST_F(MainWindowStateTest, TheSavedFrameMaximisedStateAndDividerComeBack) {
    MainWindowState::saveFrame(defaults, {200, 100, 1100, 700});
    MainWindowState::saveMaximized(defaults, false);
    MainWindowState::savePanelWidth(defaults, 505);
    EXPECT_EQ(restore(), (Restore{Rect{200, 100, 1100, 700}, false, 505}));
    // Read back from the file, as the next launch does.
    ASSERT_TRUE(defaults.flush());
    UserDefaults next(dir / "defaults.json");
    EXPECT_EQ(MainWindowState::restore(next, screens, {980, 520}, 420, 520),
              (Restore{Rect{200, 100, 1100, 700}, false, 505}));
    // Maximised: the frame stays the one to come back to when it is unmaximised.
    MainWindowState::saveMaximized(defaults, true);
    EXPECT_EQ(restore(), (Restore{Rect{200, 100, 1100, 700}, true, 505}));
}

TEST_F(MainWindowStateTest, WhatIsStoredIsClampedToTodaysScreensAndTheDividersRange) {
    // Left on a second screen that is gone, the divider past its bounds.
    defaults.setJSON(MainWindowState::frameKey, WindowPlacement::toJSON({2100, 100, 1100, 700}));
    defaults.setBoolean(MainWindowState::maximizedKey, false);
    defaults.setInteger(MainWindowState::panelWidthKey, 900);
    EXPECT_EQ(restore(), (Restore{Rect{820, 100, 1100, 700}, false, 520}));
    defaults.setInteger(MainWindowState::panelWidthKey, 10);
    EXPECT_EQ(restore().panelWidth, 420);
    // A frame that is no frame: the first launch's maximised window.
    defaults.setString(MainWindowState::frameKey, "garbage");
    EXPECT_EQ(restore(), (Restore{std::nullopt, true, 420}));
}

}  // namespace
}  // namespace lumetra
