/*
 * Compares the JSON that payload() builds, and the results of the static helpers roster() and
 * namesOf(), with exact expected values. The payload test sets fields directly on a StageState and
 * reads the keys back. The helper tests pass plain identity lists with lambdas for the blocked,
 * playback and name lookups, so no room or camera is needed. The tests share no state and can run
 * in any order.
 */
#include "Receiver/StageState.h"

#include "Control/LumetraServerVersion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace lumetra {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

TEST(StageState, ThePayloadHasExactlyElevenKeysWithNullsForWhatIsAbsent) {
    StageState empty;
    const json bare = empty.payload();
    std::set<std::string> keys;
    for (const auto& [key, value] : bare.items()) {
        keys.insert(key);
    }
    // Comparing whole sets fails on an extra key as well as a missing one, so adding a key to the
    // payload means editing this list.
    EXPECT_EQ(keys, (std::set<std::string>{"active", "program", "cameras", "zoom", "paused",
                                           "roles", "pinned", "macVersion", "names",
                                           "inputWidth", "inputHeight"}));
    // An absent single value is a null under its key, while an absent list or map is an empty
    // array or object.
    for (const char* key : {"active", "pinned", "inputWidth", "inputHeight"}) {
        EXPECT_TRUE(bare[key].is_null()) << key;
    }
    EXPECT_EQ(bare["program"], json::array());
    EXPECT_EQ(bare["paused"], json::array()) << "an array even when empty";
    EXPECT_EQ(bare["roles"], json::object());
    EXPECT_EQ(bare["names"], json::object());
    EXPECT_EQ(bare["macVersion"], std::string(lumetraServerVersion()));

    StageState full;
    full.active = "camera-2";
    full.program = {"camera-2", "camera-1"};
    full.cameras = {"camera-2", "camera-1"};
    full.zoom = 2.5;
    full.paused = {"usb-9", "camera-3"};
    full.roles = {{"camera-1", "static"}, {"camera-2", "dynamic"}};
    full.pinned = "camera-1";
    full.names = {{"camera-1", "Left"}};
    // One option fills both inputWidth and inputHeight; its label has no key.
    full.input = CameraCaptureOption{1280, 720, "720p"};
    const json state = full.payload();
    EXPECT_EQ(state["active"], "camera-2");
    EXPECT_EQ(state["program"], json::array({"camera-2", "camera-1"})) << "program order kept";
    EXPECT_EQ(state["zoom"], 2.5);
    EXPECT_EQ(state["paused"], json::array({"camera-3", "usb-9"})) << "sorted";
    EXPECT_EQ(state["roles"], json({{"camera-1", "static"}, {"camera-2", "dynamic"}}));
    EXPECT_EQ(state["pinned"], "camera-1");
    EXPECT_EQ(state["names"], json({{"camera-1", "Left"}}));
    EXPECT_EQ(state["inputWidth"], 1280);
    EXPECT_EQ(state["inputHeight"], 720);
}

TEST(StageState, TheRosterHasListedCamerasAndUnblockedPhonesButNoPlayback) {
    const auto blocked = [](const std::string& identity) { return identity == "camera-9"; };
    const auto playback = [](const std::string& identity) { return identity == "clip:1"; };
    // Listed: a USB camera and a phone; paused: a USB camera (not listed) and a phone; in the
    // room: a phone without video, a blocked phone, a controller and the listed phone again.
    const auto roster = StageState::roster({"usb-1", "camera-1", "clip:1"}, {"usb-7", "camera-3"},
                                           {"camera-2", "camera-9", "controller-1", "camera-1"},
                                           blocked, playback);
    // clip:1 falls to the playback check and camera-9 to the blocked one. usb-7 is paused but
    // neither listed nor a phone, controller-1 is no camera, and camera-1 comes in twice but
    // appears once.
    EXPECT_EQ(roster, (Ids{"camera-1", "camera-2", "camera-3", "usb-1"}));
    EXPECT_EQ(StageState::roster({"camera-9"}, {}, {}, blocked, playback), Ids{"camera-9"})
        << "a listed camera is on the roster even when its identity is blocked";
}

TEST(StageState, NamesTakeTheFirst64DistinctIdentitiesWithShortNames) {
    std::vector<std::string> cameras;
    // Listed from 69 down, so taking the first 64 as listed would give camera-06 to camera-69. The
    // padding makes text order equal number order.
    for (int i = 69; i >= 0; --i) {
        cameras.push_back("camera-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    // A repeat of the last entry: 71 entries, 70 distinct. If it used up a place, the names would
    // end at camera-62.
    cameras.push_back("camera-00");
    const auto names = StageState::namesOf(cameras, [](const std::string& identity) {
        return identity == "camera-01" ? std::string(50, 'x') : "Name " + identity;
    });
    ASSERT_EQ(names.size(), 64u);
    EXPECT_EQ(names.begin()->first, "camera-00");
    EXPECT_EQ(names.rbegin()->first, "camera-63");
    EXPECT_EQ(names.at("camera-01"), std::string(40, 'x'));
    EXPECT_EQ(names.at("camera-02"), "Name camera-02");
}

}  // namespace
}  // namespace lumetra
