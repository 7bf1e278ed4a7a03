/*
 * Checks the memory footprint parsed from a /proc status text with fixed inputs, then reads the
 * footprint and CPU time of the running test process. The fixed texts pin down exact bytes and
 * refusals, while the live queries can only be held to lower bounds.
 */
#include "Platform/Process/ProcessUsage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumetra {
namespace {

TEST(ProcessUsage, FootprintIsRssAnonPlusRssShmemOfTheStatusText) {
    const std::string status =
        "Name:\tlumetra\nVmRSS:\t  300000 kB\nRssAnon:\t  204800 kB\nRssFile:\t   90000 kB\n"
        "RssShmem:\t    2048 kB\nThreads:\t12\n";
    // (204800 + 2048) * 1024 = 211812352 bytes. VmRSS and RssFile are in the text so that counting
    // either would change the sum.
    EXPECT_EQ(ProcessUsage::footprintFromStatus(status), (204800ull + 2048ull) * 1024);

    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> malformed{
        {"empty", ""},
        {"no RssShmem", "RssAnon:\t 10 kB\n"},
        {"a longer key is not the field", "RssAnonX:\t 10 kB\nRssShmem:\t 1 kB\n"},
        {"no digits", "RssAnon:\t kB\nRssShmem:\t 1 kB\n"},
        {"another unit", "RssAnon:\t 10 MB\nRssShmem:\t 1 kB\n"},
        {"overflowing", "RssAnon:\t 99999999999999999999 kB\nRssShmem:\t 1 kB\n"},
    };
    for (const auto& c : malformed) {
        EXPECT_EQ(ProcessUsage::footprintFromStatus(c.text), std::nullopt) << c.name;
    }
}

TEST(ProcessUsage, TheLiveQueriesReadThisProcess) {
    // Eight touched megabytes count towards RssAnon.
    std::vector<char> touched(8 << 20, 1);
    EXPECT_GE(ProcessUsage::memoryFootprintBytes(), touched.size());
    // volatile keeps the compiler from dropping the loop, so CPU time is really spent.
    volatile double spin = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        spin = spin + i;
    }
    EXPECT_GT(ProcessUsage::cpuTimeSeconds(), 0);
}

}  // namespace
}  // namespace lumetra
