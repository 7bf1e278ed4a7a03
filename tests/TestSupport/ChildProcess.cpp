#include "TestSupport/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lumetra::testing {

std::string testChildPath() { return std::string(LUMETRA_TEST_HELPERS_DIR) + "/lumetra_test_child"; }

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

int waitProcess(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

}  // namespace lumetra::testing
