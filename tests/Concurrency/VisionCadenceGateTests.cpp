/*
 * Moves a clock variable by hand to check a gate that spaces out starts and refuses the version it
 * admitted last.
 */
#include "Concurrency/VisionCadenceGate.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(VisionCadenceGateTest, AdmitsOneStartPerThirtiethAndNeverTheSameVersionTwiceInARow) {
    double now = 0;
    VisionCadenceGate gate(1.0 / 30, [&] { return now; });
    EXPECT_TRUE(gate.tryStart(5));
    now = 0.02;
    EXPECT_FALSE(gate.tryStart(6)) << "within the interval";
    now = 0.034;
    EXPECT_FALSE(gate.tryStart(5)) << "version 5 was analysed already";
    // This start uses up the interval but leaves 5 as the last version, hence the refusal at 100.
    EXPECT_TRUE(gate.tryStart()) << "no version: only the interval counts";
    now = 100;
    EXPECT_FALSE(gate.tryStart(5)) << "however much time passed";
    EXPECT_TRUE(gate.tryStart(6));
    now = 100 + 1.0 / 30;
    EXPECT_TRUE(gate.tryStart(5)) << "exactly one interval later, and 5 is no longer the last";
}

TEST(VisionCadenceGateTest, OverASecondOfRequestsAtAThousandAHertzAdmitsThirty) {
    double now = 10;
    VisionCadenceGate gate(1.0 / 30, [&] { return now; });
    int admitted = 0;
    std::uint64_t version = 0;
    for (int i = 0; i < 1000; ++i, now += 0.001) {
        // Versions are all new, so only time refuses: 33 ms is too early, 34 ms enough.
        admitted += gate.tryStart(++version) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 30);
}

}  // namespace
}  // namespace lumetra
