#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <type_traits>

namespace lumetra::testing {

inline void makeReadOnly(const std::filesystem::path& folder) {
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                    std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
}

// Runs body where folder permissions hold. Root ignores them, so under root the body runs on a
// thread of its own whose file-system user is "nobody" (fsuid and the capabilities it drops are
// per thread, so the rest of the process is untouched).
template <typename F>
std::invoke_result_t<F> asUnprivilegedUser(F body) {
    if (::geteuid() != 0) {
        return body();
    }
    std::invoke_result_t<F> result{};
    std::thread([&] {
        ::setfsuid(65534);
        result = body();
        ::setfsuid(0);
    }).join();
    return result;
}

}  // namespace lumetra::testing
