#pragma once

#include "TestSupport/LoopbackPort.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Standard output of a shell command.
std::string shellOutput(const std::string& command);
// Polls the condition every 50 ms until it holds or the seconds have passed.
bool waitFor(double seconds, const std::function<bool()>& condition);
// Every thread's stack of a process that stopped answering, for a failure message; empty
// without gdb.
std::string threadStacks(pid_t pid);

// The real executable under a virtual X server, in a private home under folder; the processes
// still running at the end are killed and reaped.
class XvfbApplication : public ::testing::Test {
protected:
    TempDir folder;
    pid_t xvfb = -1;
    pid_t app = -1;

    // Skips the test when one of the programs is missing.
    void requirePrograms(const std::vector<std::string>& programs);
    void TearDown() override;

    // A virtual X server on a free display; its number, none when it did not come up.
    std::optional<std::string> startXvfb();
    // The application's private environment, on the virtual display, with its control server
    // on the given port.
    std::vector<std::string> applicationEnvironment(const std::string& display,
                                                    std::uint16_t httpPort) const;
    // The application's data folder in the private home.
    std::filesystem::path dataFolder() const {
        return folder / "home" / ".local" / "share" / "Lumetra";
    }
    // SIGTERM, then its wait status; none when it was still running 15 s later (then killed).
    std::optional<int> terminateApplication();
};

}  // namespace lumetra::testing
