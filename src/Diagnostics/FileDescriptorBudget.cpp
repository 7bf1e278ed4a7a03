#include "Diagnostics/FileDescriptorBudget.h"

#include "Platform/Runtime/Log.h"

#include <sys/resource.h>

#include <algorithm>

namespace lumetra {

FileDescriptorBudget::LimitAccess FileDescriptorBudget::LimitAccess::system() {
    return {
        .read = []() -> std::optional<Limits> {
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
                return std::nullopt;
            }
            return Limits{limit.rlim_cur, limit.rlim_max};
        },
        .writeSoft =
            [](std::uint64_t soft, std::uint64_t hard) {
                const rlimit limit{soft, hard};
                return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
            },
    };
}

std::uint64_t FileDescriptorBudget::raiseSoftLimit(std::uint64_t target,
                                                   const LimitAccess& access) {
    const auto limits = access.read();
    if (!limits) {
        return 0;
    }
    const std::uint64_t goal = std::min({target, limits->hard, ceiling});
    if (limits->soft < goal && !access.writeSoft(goal, limits->hard)) {
        Log::diagnostics.error("could not raise open-file limit from {} to {}", limits->soft, goal);
        return limits->soft;
    }
    const auto after = access.read();
    const std::uint64_t soft = after ? after->soft : limits->soft;
    Log::diagnostics.info("open-file soft limit {} -> {}", limits->soft, soft);
    return soft;
}

}  // namespace lumetra
