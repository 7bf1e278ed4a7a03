/*
 * Forks so that the lowered memory limit and any failed allocation stay in the child, and passes
 * the result back through the exit status.
 */
#include "BoundedMemory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace lumetra::testing {

bool holdsWithin64MiB(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
        // The sixth field is the data size in pages, hence the factor below; 1000 pages of 4096
        // bytes give 4,096,000 bytes plus 64 MiB.
        std::ifstream("/proc/self/statm") >> size >> resident >> shared >> text >> library >> data;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            rlim_t(data) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        ::setrlimit(RLIMIT_DATA, &limit);
        bool held = false;
        try {
            held = body();
        } catch (...) {
            held = false;
        }
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child killed by a signal also counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lumetra::testing
