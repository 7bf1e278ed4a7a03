#pragma once

#include "Persistence/AppStorage.h"

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::testing {

// Every test of a build folder runs with this variable naming the folder's run (CTest sets it),
// and every process it starts inherits it.
inline constexpr const char* testRunVariable = AppStorage::testRunVariable.data();

// The value of testRunVariable in this process, or "" outside CTest.
inline std::string testRunMarker() {
    const char* value = std::getenv(testRunVariable);
    return value ? value : "";
}

struct LeftoverProcess {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string commandLine;
};

// The processes under procRoot that carry the run's marker and belong to no running test: no
// marked ancestor of theirs is a child of CTest. This process is left out.
std::vector<LeftoverProcess> leftoverProcesses(const std::string& marker,
                                               const std::filesystem::path& procRoot = "/proc");

// The processes under procRoot whose environment holds the entry ("NAME=value"), this one left
// out: every descendant of a child started with it, also one that left the child's group.
std::vector<pid_t> processesCarrying(const std::string& entry,
                                     const std::filesystem::path& procRoot = "/proc");

// The run's folders that TempDir made under folder and nothing removed: the process that made
// one (its name holds the pid) no longer runs in the run.
std::vector<std::filesystem::path> leftoverTempFolders(const std::string& marker,
                                                       const std::filesystem::path& folder,
                                                       const std::filesystem::path& procRoot =
                                                           "/proc");

// The prefix of the name of a folder TempDir (or a test host's sandbox, AppStorage) makes in the
// run; the pid of the maker follows.
inline std::string tempFolderPrefix(const std::string& marker) {
    return marker.empty() ? "lumetra-test-" : "lumetra-test-" + marker + "-";
}

}  // namespace lumetra::testing
