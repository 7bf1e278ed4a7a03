/*
 * Measures the process's CPU time and memory and switches its huge pages off. The memory figure
 * goes from /proc/self/status through a stack buffer to footprintFromStatus, which finds two
 * fields with the same line scanner and adds them. The parser reports a missing field as an empty
 * optional, while the two measuring functions turn failure into 0. The functions share no state.
 */
#include "Platform/Process/ProcessUsage.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace lumetra::ProcessUsage {

namespace {

// The value of "<key>:  <digits> kB" in the status text, in bytes.
std::optional<std::uint64_t> kilobyteField(std::string_view status, std::string_view key) {
    std::size_t at = 0;
    while (at < status.size()) {
        // A last line without a newline makes find return npos; min cuts that to the text's end,
        // and at then passes the end and stops the loop.
        const std::size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        // The length test keeps the index valid, and the colon test keeps a key from matching a
        // longer name that starts with it.
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') {
            continue;
        }
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
            if (value > (UINT64_MAX >> 10) / 10) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(line[digits] - '0');
            ++digits;
        }
        line.remove_prefix(digits);
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        // The first line with the key decides, even when malformed. "RssAnon:  2048 kB" gives 2048
        // * 1024 = 2097152.
        if (digits == 0 || line != "kB") {
            return std::nullopt;
        }
        return value * 1024;
    }
    return std::nullopt;
}

}  // namespace

// Adds up the time of all threads, so it can grow faster than the wall clock.
double cpuTimeSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1'000'000.0;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t memoryFootprintBytes() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // The whole file is about 1.5 KB; the fields come in its first half.
    char buffer[4096];
    std::size_t length = 0;
    // One read may return less than asked, so it repeats until end of file, an error or a full
    // buffer.
    while (length < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + length, sizeof buffer - length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return footprintFromStatus(std::string_view(buffer, length)).value_or(0);
}

std::optional<std::uint64_t> footprintFromStatus(std::string_view status) {
    const auto anonymous = kilobyteField(status, "RssAnon");
    const auto shared = kilobyteField(status, "RssShmem");
    if (!anonymous || !shared) {
        return std::nullopt;
    }
    return *anonymous + *shared;
}

bool keepOrdinaryPages() {
    return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}

}  // namespace lumetra::ProcessUsage
