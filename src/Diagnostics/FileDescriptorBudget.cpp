/*
 * Reads and raises the process's limit on open files and counts the descriptors in use. The limit
 * is read and set through LimitAccess, while the count comes from listing a folder that has one
 * entry per descriptor. warningLine turns those two numbers into a line of text, or into nothing.
 * No state is kept between calls.
 */
#include "Diagnostics/FileDescriptorBudget.h"

#include "Platform/Runtime/Log.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <limits>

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
    // The system refuses a soft limit above the hard one, so a target of 8192 with a hard limit of
    // 4096 asks for 4096.
    const std::uint64_t goal = std::min({target, limits->hard, ceiling});
    if (limits->soft < goal && !access.writeSoft(goal, limits->hard)) {
        Log::diagnostics.error("could not raise open-file limit from {} to {}", limits->soft, goal);
        return limits->soft;
    }
    // Read again to report what the system now has rather than what was asked for; if that fails,
    // the first reading is used.
    const auto after = access.read();
    const std::uint64_t soft = after ? after->soft : limits->soft;
    Log::diagnostics.info("open-file soft limit {} -> {}", limits->soft, soft);
    return soft;
}

FileDescriptorBudget::Snapshot FileDescriptorBudget::snapshot(const LimitAccess& access,
                                                              const char* fdFolder) {
    Snapshot result;
    if (const auto limits = access.read()) {
        // An unlimited soft limit is a value far beyond int, so it is capped instead of wrapping.
        result.soft = static_cast<int>(
            std::min<std::uint64_t>(limits->soft, std::numeric_limits<int>::max()));
    }
    DIR* folder = ::opendir(fdFolder);
    // Without a listing, open stays 0 while soft keeps its value.
    if (folder == nullptr) {
        return result;
    }
    const int own = ::dirfd(folder);
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        // The listing's own descriptor is not one of the process's.
        if (name == std::to_string(own)) {
            continue;
        }
        ++count;
    }
    ::closedir(folder);
    result.open = count;
    return result;
}

std::optional<std::string> FileDescriptorBudget::warningLine(int open, int soft) {
    // Whole numbers avoid rounding, and 64 bits keep the products from overflowing. With a limit
    // of 256, 179 open files give 17900 against 17920 and no warning, while 180 give 18000 and
    // one.
    if (soft <= 0 || static_cast<std::int64_t>(open) * 100 < static_cast<std::int64_t>(soft) * 70) {
        return std::nullopt;
    }
    return "Open files: " + std::to_string(open) + " of " + std::to_string(soft) +
           " (HIGH — restart before the next show)";
}

}  // namespace lumetra
