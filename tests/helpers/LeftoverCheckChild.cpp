// "leftover-check": lists the processes and temporary folders the run's tests left behind and
// ends and removes them; it fails on a process (which holds ports and memory that later tests
// meet), while a folder is listed and removed without failing the run.
#include "TestChild.h"

#include "TestSupport/LeftoverProcesses.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>

namespace {

int leftoverCheck(int, char**) {
    using namespace lumetra::testing;
    const auto marker = testRunMarker();
    if (marker.empty()) {
        std::fprintf(stderr, "%s is not set: not run by CTest\n", testRunVariable);
        return 2;
    }
    const auto processes = leftoverProcesses(marker);
    for (const auto& process : processes) {
        std::printf("left running: pid %d (parent %d): %s\n", int(process.pid),
                    int(process.parent), process.commandLine.c_str());
        ::kill(process.pid, SIGKILL);
    }
    std::error_code error;
    const auto folders = leftoverTempFolders(marker, std::filesystem::temp_directory_path(error));
    for (const auto& folder : folders) {
        std::printf("left behind: %s\n", folder.c_str());
        std::filesystem::remove_all(folder, error);
    }
    if (processes.empty() && folders.empty()) {
        std::printf("no test left a process or a temporary folder behind\n");
    }
    return processes.empty() ? 0 : 1;
}

}  // namespace

static const int registeredLeftoverCheck = registerTestChildMode("leftover-check", leftoverCheck);
