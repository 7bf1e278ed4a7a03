/*
 * Pins what TextLocale does with case and with dates: comparing, searching and folding ignore case
 * beyond ASCII as well, and a time point is printed as the locale's date followed by a 24-hour
 * time.
 */
#include "Platform/Text/TextLocale.h"

#include "TestSupport/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lumetra {
namespace {

TEST(TextLocale, ComparesAndSearchesCaseFoldedText) {
    const TextLocale locale("C.UTF-8");
    EXPECT_LT(locale.compareCaseInsensitive("Camera A", "camera b"), 0);
    EXPECT_GT(locale.compareCaseInsensitive("camera b", "Camera A"), 0);
    EXPECT_EQ(locale.compareCaseInsensitive("ÉCRAN Äpfel", "écran äpfel"), 0);
    EXPECT_EQ(locale.caseFolded("Stage ÅB"), "stage åb");

    EXPECT_TRUE(locale.containsCaseInsensitive("Front USB-012345 cam", "usb-012345"));
    EXPECT_TRUE(locale.containsCaseInsensitive("BÜHNE links", "bühne"));
    EXPECT_FALSE(locale.containsCaseInsensitive("Phone", "camera-3"));
    // An empty needle is found nowhere, unlike with std::string::find, which finds it at 0.
    EXPECT_FALSE(locale.containsCaseInsensitive("Phone", ""));
    // Broken UTF-8 stands for U+FFFD instead of failing.
    EXPECT_EQ(locale.caseFolded("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(TextLocale, ShortDateTimeHasTheLocaleDateThenHoursAndMinutes) {
    // The time points below are in UTC, so another zone would shift the printed hours.
    const testing::ScopedTimeZone zone("UTC");
    using namespace std::chrono;
    const TextLocale locale("C.UTF-8");
    EXPECT_EQ(locale.shortDateTime(sys_days{2025y / 3 / 1} + 10h + 15min + 42s), "03/01/25 10:15");
    // Seconds are cut off, not rounded: rounding 23:59:59 would print the next day.
    EXPECT_EQ(locale.shortDateTime(sys_days{2024y / 12 / 31} + 23h + 59min + 59s),
              "12/31/24 23:59");
    EXPECT_EQ(locale.shortDateTime(sys_days{2025y / 3 / 1} + 10h + 15min + 42s, true),
              "03/01/25 10:15:42");
}

}  // namespace
}  // namespace lumetra
