/*
 * Checks how the open-file limit is raised, reported and warned about, with the limit calls
 * replaced by fakes so that the real limit stays untouched. Each fake pairs a read, which may
 * yield nothing, with a writeSoft, which may refuse. Descriptor counts come from the running
 * process unless a snapshot is pointed at another directory.
 */
#include "Diagnostics/FileDescriptorBudget.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>

namespace lumetra {
namespace {

using Limits = FileDescriptorBudget::Limits;

TEST(FileDescriptorBudget, RaisesTheSoftLimitOnlyUpToTheHardLimitAndTheCeiling) {
    constexpr auto unlimited = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::uint64_t target;
        Limits limits;
        std::uint64_t expected;
    };
    const std::vector<Case> cases{
        {"raised to the target", 8192, {1024, unlimited}, 8192},
        {"capped by the hard limit", 8192, {1024, 4096}, 4096},
        {"capped at 10240", 50000, {1024, unlimited}, 10240},
        {"already above: left alone", 8192, {20000, unlimited}, 20000},
        {"already at the target", 8192, {8192, unlimited}, 8192},
    };
    for (const auto& c : cases) {
        Limits current = c.limits;
        int writes = 0;
        // The write goes back into current, so a later read sees the raised value.
        const FileDescriptorBudget::LimitAccess access{
            .read = [&] { return std::optional(current); },
            .writeSoft =
                [&](std::uint64_t soft, std::uint64_t hard) {
                    ++writes;
                    EXPECT_EQ(hard, c.limits.hard) << c.name << ": the hard limit stays";
                    current.soft = soft;
                    return true;
                },
        };
        EXPECT_EQ(FileDescriptorBudget::raiseSoftLimit(c.target, access), c.expected) << c.name;
        // One write if the limit has to rise, none if it is already high enough: 20000 against a
        // target of 8192 is not touched.
        EXPECT_EQ(writes, c.limits.soft < c.expected ? 1 : 0) << c.name << ": never lowered";
    }
}

TEST(FileDescriptorBudget, AFailureKeepsTheOldLimit) {
    testing::LogCapture log;
    const FileDescriptorBudget::LimitAccess refused{
        .read =
            [] {
                return std::optional(Limits{256, 4096});
            },
        .writeSoft = [](std::uint64_t, std::uint64_t) { return false; },
    };
    // The hard limit cuts the target of 8192 to 4096, the value named in the log. As the write is
    // refused, the result is the 256 still in force.
    EXPECT_EQ(FileDescriptorBudget::raiseSoftLimit(8192, refused), 256u);
    EXPECT_EQ(
        log.count(LogCategory::diagnostics, "could not raise open-file limit from 256 to 4096"),
        1u);

    const FileDescriptorBudget::LimitAccess unreadable{
        .read = [] { return std::optional<Limits>(); },
        .writeSoft = [](std::uint64_t, std::uint64_t) { return true; },
    };
    // Without a readable limit the result is 0, although this writer would accept.
    EXPECT_EQ(FileDescriptorBudget::raiseSoftLimit(8192, unreadable), 0u);
}

TEST(FileDescriptorBudget, SnapshotCountsThisProcessesDescriptors) {
    const FileDescriptorBudget::LimitAccess fixed{
        .read =
            [] {
                return std::optional(Limits{1000, 4096});
            },
        .writeSoft = [](std::uint64_t, std::uint64_t) { return true; },
    };
    const auto before = FileDescriptorBudget::snapshot(fixed);
    EXPECT_EQ(before.soft, 1000);
    EXPECT_GE(before.open, 3);
    const int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(extra, 0);
    // Only the difference is compared, as the starting count depends on how the tests are run.
    EXPECT_EQ(FileDescriptorBudget::snapshot(fixed).open, before.open + 1);
    ::close(extra);

    const FileDescriptorBudget::LimitAccess huge{
        .read =
            [] {
                return std::optional(Limits{std::numeric_limits<std::uint64_t>::max(), 0});
            },
        .writeSoft = [](std::uint64_t, std::uint64_t) { return true; },
    };
    // The largest 64-bit value does not fit an int, so it is cut to the largest int instead of
    // wrapping.
    EXPECT_EQ(FileDescriptorBudget::snapshot(huge).soft, std::numeric_limits<int>::max());
    const FileDescriptorBudget::LimitAccess unreadable{
        .read = [] { return std::optional<Limits>(); },
        .writeSoft = [](std::uint64_t, std::uint64_t) { return true; },
    };
    // A directory that cannot be listed counts as 0 open descriptors and does not make the
    // snapshot fail.
    const auto blind = FileDescriptorBudget::snapshot(unreadable, "/nonexistent/fd");
    EXPECT_EQ(blind.soft, 0);
    EXPECT_EQ(blind.open, 0);
}

TEST(FileDescriptorBudget, WarnsFromSeventyPercent) {
    EXPECT_EQ(FileDescriptorBudget::warningLine(700, 1000),
              "Open files: 700 of 1000 (HIGH — restart before the next show)");
    EXPECT_FALSE(FileDescriptorBudget::warningLine(699, 1000));
    // With a limit of 0 there is no share to compute, so no line is given.
    EXPECT_FALSE(FileDescriptorBudget::warningLine(5, 0));
    // Multiplying this count by 100 would overflow an int, yet a full budget must still warn.
    EXPECT_TRUE(FileDescriptorBudget::warningLine(std::numeric_limits<int>::max(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace
}  // namespace lumetra
