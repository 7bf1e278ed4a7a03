/*
 * Drives external programs for tests that need a real display: it starts Xvfb, builds the
 * environment that points the application at it, and stops both processes. The display number
 * travels through a file that receives the server's standard output and is polled until complete.
 * The process ids in the fixture decide what is left to clean up, with -1 meaning nothing.
 */
#include "TestSupport/XvfbApplication.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/TextFiles.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumetra::testing {

std::string shellOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // A pipe that cannot be opened looks the same as a command that printed nothing; the exit
        // status is not reported either.
        return output;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return output;
}

bool waitFor(double seconds, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline, so a condition met during the final sleep counts and a
    // limit of 0 still tests once.
    return condition();
}

std::string threadStacks(pid_t pid) {
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
        return "";
    }
    return shellOutput("timeout 60 gdb -p " + std::to_string(pid) +
                       " -batch -nx -ex 'thread apply all bt' 2>&1 | tail -c 400000");
}

void XvfbApplication::requirePrograms(const std::vector<std::string>& programs) {
    for (const auto& program : programs) {
        if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
            // The skip returns from this function only; called from SetUp, it also keeps the test
            // body from running.
            GTEST_SKIP() << program << " is not installed (scripts/bootstrap.sh)";
        }
    }
}

void XvfbApplication::TearDown() {
    // The application goes first, while its display still exists.
    for (const pid_t pid : {app, xvfb}) {
        if (pid > 0) {
            waitProcessFor(pid, 0);
        }
    }
}

std::optional<std::string> XvfbApplication::startXvfb() {
    const auto displayFile = folder / "xvfb-display.txt";
    // With exec the shell becomes Xvfb, so the stored id is the server's own and killing it leaves
    // no orphan.
    xvfb = spawnProcess(
        "/bin/sh",
        {"-c", "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null"},
        environmentWithout({}), displayFile.string());
    std::string display;
    waitFor(20, [&] {
        display = readText(displayFile);
        // The newline marks the number as complete; without it "12" could be read as "1".
        return display.find('\n') != std::string::npos;
    });
    if (display.empty()) {
        return std::nullopt;
    }
    display.erase(display.find_first_of("\r\n"));
    return display;
}

std::vector<std::string> XvfbApplication::applicationEnvironment(const std::string& display,
                                                                 std::uint16_t httpPort) const {
    auto environment = privateApplicationEnvironment(folder.path().string());
    // Inherited values go first, so each of these names appears once, with the value added below.
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY=") ||
               entry.starts_with("XAUTHORITY=");
    });
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("DISPLAY=:" + display);
    environment.push_back("LUMETRA_HTTP_PORT=" + std::to_string(httpPort));
    return environment;
}

std::optional<int> XvfbApplication::terminateApplication() {
    ::kill(app, SIGTERM);
    const auto exited = waitProcessFor(app, 15);
    // The id has been waited for and may be reused, so TearDown must not touch it.
    app = -1;
    return exited;
}

}  // namespace lumetra::testing
