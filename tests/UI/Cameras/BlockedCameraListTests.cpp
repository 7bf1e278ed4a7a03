/*
 * Pins how blocked camera identities are ordered for display and how the texts about them are
 * worded. The helpers are called without an instance and share no state, so each expectation
 * stands alone and needs no set-up.
 */
#include "UI/Cameras/BlockedCameraList.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(BlockedCameraList, SortsByNumberThenByPlainOrderForCaseOnlyDifferences) {
    EXPECT_EQ(BlockedCameraList::sorted({"camera-10", "camera-2", "Camera-2"}),
              (std::vector<std::string>{"Camera-2", "camera-2", "camera-10"}));
    // Digit runs compare by value and letters without case. Plain character order would give
    // Camera-A, camera-03x, camera-3, camera-b instead.
    EXPECT_EQ(BlockedCameraList::sorted({"camera-b", "Camera-A", "camera-3", "camera-03x"}),
              (std::vector<std::string>{"camera-3", "camera-03x", "Camera-A", "camera-b"}));
    EXPECT_TRUE(BlockedCameraList::sorted({}).empty());
}

TEST(BlockedCameraList, TextsUseOneWordingForEveryCount) {
    EXPECT_EQ(BlockedCameraList::readmitAllTitle(1), "Re-admit 1 cameras?");
    EXPECT_EQ(BlockedCameraList::readmitAllMessage(3),
              "3 blocked cameras can connect again with the token or secret they already hold.");
    EXPECT_EQ(BlockedCameraList::countLabel(2), "2 blocked");
    EXPECT_EQ(BlockedCameraList::readmittedStatus("camera-9"), "Re-admitted camera-9");
}

}  // namespace
}  // namespace lumetra
