/*
 * Checks how the text of LUMETRA_BENCH_CAMERAS becomes a camera count, and that the release flag
 * overrides it.
 */
#include "Diagnostics/BenchCameras.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

TEST(BenchCameras, TheSwitchTakesAPlainCountUpToEight) {
    // Spaces and tabs around the number are dropped, a newline is not. 12 is cut to 8, as is the
    // largest signed 64-bit value; the twenty-digit number overflows and gives 0.
    const std::vector<std::pair<std::optional<std::string>, int>> cases{
        {std::nullopt, 0},
        {"", 0},
        {" \t ", 0},
        {"3", 3},
        {" 3 ", 3},
        {"\t+2\t", 2},
        {"12", 8},
        {"8", 8},
        {"0", 0},
        {"-2", 0},
        {"3\n", 0},
        {"3x", 0},
        {"0x3", 0},
        {"+", 0},
        {"+-3", 0},
        {"3 3", 0},
        {"1.5", 0},
        {"99999999999999999999", 0},
        {"9223372036854775807", 8},
    };
    for (const auto& [value, expected] : cases) {
        std::map<std::string, std::string> environment{{"HOME", "/home/x"}};
        // Unset and empty are separate cases, so the key is left out entirely for nullopt.
        if (value) {
            environment["LUMETRA_BENCH_CAMERAS"] = *value;
        }
        EXPECT_EQ(BenchCameras::count(environment, false), expected) << value.value_or("unset");
    }
    EXPECT_EQ(BenchCameras::count({{"LUMETRA_BENCH_CAMERAS", "3"}}, true), 0)
        << "a signed release starts none";
}

}  // namespace
}  // namespace lumetra
