#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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
};

}  // namespace lumetra
