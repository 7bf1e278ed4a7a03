#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// The process's open-file limit.
class FileDescriptorBudget {
public:
    struct Limits {
        std::uint64_t soft = 0;
        std::uint64_t hard = 0;
    };
    // getrlimit and setrlimit of RLIMIT_NOFILE, replaceable in tests.
    struct LimitAccess {
        std::function<std::optional<Limits>()> read;
        // Sets the soft limit, keeping the hard one; false when refused.
        std::function<bool(std::uint64_t soft, std::uint64_t hard)> writeSoft;

        static LimitAccess system();
    };

    static constexpr std::uint64_t ceiling = 10240;

    // Raises the soft limit to the smallest of target, the hard limit and 10240 when it is
    // lower; never lowers it. Returns the soft limit afterwards (the old one when raising
    // failed), 0 when the limits cannot be read.
    static std::uint64_t raiseSoftLimit(std::uint64_t target,
                                        const LimitAccess& access = LimitAccess::system());

    struct Snapshot {
        int open = 0;  // descriptors of /proc/self/fd, the listing's own left out
        int soft = 0;  // 0 when the limit cannot be read
    };
    // Safe on any thread. fdFolder is replaceable in tests.
    static Snapshot snapshot(const LimitAccess& access = LimitAccess::system(),
                             const char* fdFolder = "/proc/self/fd");
    // The report's warning at 70 % of the limit or more.
    static std::optional<std::string> warningLine(int open, int soft);
};

}  // namespace lumetra
