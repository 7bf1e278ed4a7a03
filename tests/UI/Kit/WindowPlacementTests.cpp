/*
 * Checks the arithmetic that puts a saved window frame back on the present screens, centres a new
 * one, and reads frames from JSON. Everything works on plain rectangles, so no window or display
 * is needed.
 */
#include "UI/Kit/WindowPlacement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace lumetra {
namespace {

// The two screens touch: the right one begins at x = 1920, where the left one ends.
const Rect left{0, 0, 1920, 1050};
const Rect right{1920, 0, 1280, 800};

TEST(WindowPlacement, ASavedFrameComesBackOnTheScreensThatExistNow) {
    struct Case {
        const char* name;
        Rect saved;
        std::vector<Rect> screens;
        std::optional<Rect> placed;
    };
    const Size minimum{980, 520};
    // The screen sharing the largest area wins, or the first if none overlaps. For the frame
    // across both, x runs from 1500 to 2500: 420 px on the left, 580 on the right. Moving inside
    // keeps the size: 1920 - 1000 = 920.
    const std::vector<Case> cases{
        {"on a screen: as saved", {100, 80, 1200, 700}, {left, right}, Rect{100, 80, 1200, 700}},
        {"on the second screen", {2000, 50, 1000, 600}, {left, right}, Rect{2000, 50, 1000, 600}},
        {"its screen gone: onto the first, size kept",
         {2000, 50, 1000, 600},
         {left},
         Rect{920, 50, 1000, 600}},
        {"across two screens: onto the one holding most of it",
         {1500, 100, 1000, 600},
         {left, right},
         Rect{1920, 100, 1000, 600}},
        {"larger than the screen: shrunk to it", {-50, -40, 2400, 1300}, {left}, left},
        {"off every screen: onto the first",
         {5000, 3000, 1100, 600},
         {left},
         Rect{820, 450, 1100, 600}},
        {"smaller than the window allows: grown",
         {10, 10, 300, 200},
         {left},
         Rect{10, 10, 980, 520}},
        {"no screens", {0, 0, 1000, 600}, {}, std::nullopt},
        {"empty frame", {0, 0, 0, 600}, {left}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowPlacement::clamped(c.saved, c.screens, minimum), c.placed) << c.name;
    }
}

TEST(WindowPlacement, CentredShrinksToTheScreen) {
    // x is 1920 + (1280 - 960) / 2 = 2080 and y is (800 - 540) / 2 = 130.
    EXPECT_EQ(WindowPlacement::centred({960, 540}, right), (Rect{2080, 130, 960, 540}));
    EXPECT_EQ(WindowPlacement::centred({960, 540}, Rect{0, 0, 800, 600}), (Rect{0, 30, 800, 540}));
}

TEST(WindowPlacement, StoredFramesAreCheckedBeforeUse) {
    // A negative origin and a fraction are valid and must survive the round trip.
    const Rect frame{-10, 20.5, 640, 360};
    EXPECT_EQ(WindowPlacement::fromJSON(WindowPlacement::toJSON(frame)), frame);
    // Each text is well-formed JSON, so the refusal comes from fromJSON and not from the parser.
    for (const char* text :
         {R"("100,100,640,360")", R"({"x":1,"y":2,"width":3})",
          R"({"x":"1","y":2,"width":3,"height":4})", R"({"x":1,"y":2,"width":-3,"height":4})",
          R"({"x":1,"y":2,"width":3,"height":0})", "null"}) {
        EXPECT_EQ(WindowPlacement::fromJSON(nlohmann::json::parse(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace lumetra
