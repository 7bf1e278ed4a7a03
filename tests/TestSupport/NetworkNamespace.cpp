/*
 * Runs the current test a second time inside a new network namespace and prepares the interface it
 * uses there. The outer run starts unshare on this same executable, with a filter for the one test
 * and an environment variable that marks the inner run. It then decides between skip, pass and
 * failure from the child's output file and exit status. The inner run finds the variable set and
 * sets up its links with ip commands instead of spawning again.
 */
#include "TestSupport/NetworkNamespace.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::testing {

namespace {

// True only when the shell ran and the command exited with 0, so a missing program counts as a
// failure like any other.
bool quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

void runInsideNetworkNamespace(double seconds) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    TempDir folder;
    const auto output = (folder / "output").string();
    std::vector<std::string> arguments = {"--net"};
    // An ordinary user may not make a network namespace alone; mapping to root adds a user
    // namespace in which the inner run may create interfaces.
    if (::geteuid() != 0) {
        arguments.push_back("--map-root-user");
    }
    // The link is resolved here because, once unshare runs, /proc/self/exe would name unshare
    // itself.
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());
    auto environment = environmentWithout({networkNamespaceVariable});
    environment.push_back(std::string(networkNamespaceVariable) + "=1");
    const pid_t child = spawnProcess("/usr/bin/unshare", arguments, environment, output);
    ASSERT_GT(child, 0) << "/usr/bin/unshare (util-linux) did not start";
    const auto status = waitProcessFor(child, seconds);
    const std::string text = readText(output);
    // gtest prints this marker when a test begins. Without it the test body was never reached, so
    // this is a skip and must be decided before the exit status is judged.
    if (text.find("[ RUN      ]") == std::string::npos) {
        GTEST_SKIP() << "no network namespace could be made: " << text;
    }
    // A skipped test still exits with 0, so without this check the outer test would pass having
    // tested nothing.
    if (text.find("[  SKIPPED ]") != std::string::npos) {
        GTEST_SKIP() << "inside the namespace: " << text.substr(text.find("[ RUN      ]"), 600);
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(measuredPrefix)) {
            std::cerr << line << "\n";
        }
    }
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "inside the namespace:\n"
        << text;
}

namespace {

bool interfaceRunning(const char* name) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // At most IFNAMSIZ - 1 characters are copied, and the zeroed struct supplies the terminator.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool running =
        ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
    ::close(fd);
    return running;
}

}  // namespace

bool makeNetworkInterface() {
    const std::string address = std::string(networkHost) + "/24";
    // A kernel without the dummy driver gets a veth pair; its peer is up too, so that the link
    // has a carrier and ICE agents gather on it.
    const bool made = quietly("ip link set lo up") &&
                      (quietly("ip link add lm0 type dummy") ||
                       (quietly("ip link add lm0 type veth peer name lm0p") &&
                        quietly("ip link set lm0p up"))) &&
                      quietly("ip addr add " + address + " dev lm0") &&
                      quietly("ip link set lm0 up");
    if (!made)
        return false;
    // The kernel marks an interface running a while after it is up (later on a busy machine):
    // until then this computer's interface list leaves it out, and ICE agents gather nothing
    // on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!interfaceRunning("lm0") || !interfaceRunning("lo")) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace lumetra::testing
