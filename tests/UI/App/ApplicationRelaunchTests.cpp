// The real executable killed outright while its media server runs, then launched again: the
// server ends with it, and nothing it held keeps the new launch from listening.
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LoopbackPort.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The socket inodes bound to one of the ports, from the kernel's TCP and UDP tables.
std::set<std::string> socketInodesOn(const std::set<std::uint16_t>& ports) {
    std::set<std::string> inodes;
    for (const char* table :
         {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const auto colon = local.rfind(':');
            if (colon != std::string::npos &&
                ports.contains(std::uint16_t(std::stoul(local.substr(colon + 1), nullptr, 16)))) {
                inodes.insert(inode);
            }
        }
    }
    return inodes;
}

// The janus processes started from the folder, and the socket inodes each holds.
std::map<pid_t, std::set<std::string>> janusSockets(const fs::path& folder) {
    std::map<pid_t, std::set<std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError).filename() != "janus" ||
            testing::readText(entry.path() / "cmdline").find(folder.string()) ==
                std::string::npos) {
            continue;
        }
        auto& sockets = found[pid_t(std::stoi(name))];
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", linkError)) {
            const auto target = fs::read_symlink(fd.path(), linkError).string();
            if (target.starts_with("socket:[")) {
                sockets.insert(target.substr(8, target.size() - 9));
            }
        }
    }
    return found;
}

pid_t janusPidIn(const fs::path& pidFile) {
    const auto text = testing::readText(pidFile);
    return text.empty() ? 0 : pid_t(std::atoi(text.c_str()));
}

// Running: in the process table and not a zombie waiting for its reaper.
bool alive(pid_t pid) {
    if (pid <= 0)
        return false;
    const auto stat = testing::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class ApplicationRelaunch : public testing::XvfbApplication {
protected:
    void SetUp() override {
        requirePrograms({"curl", "oscsend"});
        if (!fs::exists("/usr/bin/janus")) {
            GTEST_SKIP() << "janus is not installed";
        }
    }
    // A server the test's launches left (a failed check, or a launch that never reaped it).
    void TearDown() override {
        XvfbApplication::TearDown();
        for (const auto& [pid, sockets] : janusSockets(folder.path())) {
            ::kill(pid, SIGKILL);
        }
    }
};

// Start, restart the media server, kill -9 the application: its server (the restarted one)
// ends with it; launch again: the control server and OSC answer, and no server holds our
// ports. The seconds to the first answers are printed and kept as properties: the 5 s target is
// a figure for a person to read, not a bound a loaded machine must meet; the wait only ends a
// hang.
TEST_F(ApplicationRelaunch, AKilledApplicationsMediaServerHoldsNothingTheNextLaunchNeeds) {
    const std::uint16_t httpPort = testing::freeLoopbackPort(SOCK_STREAM);
    const std::uint16_t oscPort = testing::freeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t roomPort = testing::freeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(httpPort != 0 && oscPort != 0 && roomPort != 0);
    auto environment = testing::withoutOutsideServer(
        testing::privateApplicationEnvironment(folder.path().string()));
    std::erase(environment, std::string("LUMETRA_ROOM_PORT=0"));
    environment.push_back("LUMETRA_ROOM_PORT=" + std::to_string(roomPort));
    environment.push_back("LUMETRA_HTTP_PORT=" + std::to_string(httpPort));
    environment.push_back("LUMETRA_OSC_PORT=" + std::to_string(oscPort));
    const auto pidFile = dataFolder() / "janus.pid";
    const auto events = dataFolder() / "Logs" / "lumetra-events.log";
    const std::string base = "curl -s --max-time 1 http://127.0.0.1:" + std::to_string(httpPort);
    const auto healthy = [&] { return testing::shellOutput(base + "/health") == "ok"; };
    const auto ready = [&](pid_t pid) {
        return testing::readText(events).find("janus ready (pid " + std::to_string(pid) + ")") !=
               std::string::npos;
    };

    const auto firstLog = folder / "first.txt";
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, firstLog.string());
    ASSERT_GT(app, 0);
    ASSERT_TRUE(testing::waitFor(60, healthy)) << testing::readText(firstLog);
    pid_t first = 0;
    ASSERT_TRUE(testing::waitFor(30, [&] { return ready(first = janusPidIn(pidFile)); }))
        << testing::readText(events);
    // Its restart comes after the control server and OSC listen.
    ::kill(first, SIGKILL);
    pid_t restarted = 0;
    ASSERT_TRUE(testing::waitFor(30, [&] {
        restarted = janusPidIn(pidFile);
        return restarted != first && ready(restarted);
    })) << testing::readText(events);
    const std::set<std::uint16_t> ours{httpPort, oscPort, roomPort};
    for (const auto& [pid, sockets] : janusSockets(folder.path())) {
        for (const auto& inode : socketInodesOn(ours)) {
            EXPECT_FALSE(sockets.contains(inode)) << "janus " << pid << " holds one of our ports";
        }
    }

    ::kill(app, SIGKILL);
    testing::waitProcessFor(app, 10);
    app = -1;
    ASSERT_TRUE(testing::waitFor(10, [&] { return !alive(restarted); }))
        << "janus " << restarted << " outlived the killed application";

    const auto secondLog = folder / "second.txt";
    const auto relaunched = Clock::now();
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, secondLog.string());
    ASSERT_GT(app, 0);
    const auto seconds = [&] {
        return std::chrono::duration<double>(Clock::now() - relaunched).count();
    };
    std::optional<double> healthAt;
    std::optional<double> oscAt;
    const std::string send = "oscsend 127.0.0.1 " + std::to_string(oscPort) +
                             " /lumetra/style/enable sf edges 1.0 >/dev/null 2>&1";
    testing::waitFor(60, [&] {
        if (!healthAt && healthy()) {
            healthAt = seconds();
        }
        if (healthAt && !oscAt) {
            (void)std::system(send.c_str());
            if (testing::shellOutput(base + "/state").find("\"edges\"") != std::string::npos) {
                oscAt = seconds();
            }
        }
        return healthAt && oscAt;
    });
    ASSERT_TRUE(healthAt) << "no answer on /health 60 s after the launch\n"
                          << testing::readText(secondLog);
    ASSERT_TRUE(oscAt) << "OSC had no effect 60 s after the launch\n"
                       << testing::readText(secondLog);
    std::cout << "/health " << *healthAt << " s, OSC " << *oscAt << " s after the relaunch\n";
    RecordProperty("health_seconds", std::to_string(*healthAt));
    RecordProperty("osc_seconds", std::to_string(*oscAt));

    pid_t current = 0;
    EXPECT_TRUE(testing::waitFor(30, [&] {
        current = janusPidIn(pidFile);
        return current != restarted && ready(current);
    })) << testing::readText(events);
    const auto servers = janusSockets(folder.path());
    EXPECT_FALSE(servers.contains(restarted));
    for (const auto& [pid, sockets] : servers) {
        for (const auto& inode : socketInodesOn(ours)) {
            EXPECT_FALSE(sockets.contains(inode)) << "janus " << pid << " holds one of our ports";
        }
    }
    const auto status = terminateApplication();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << testing::readText(secondLog);
}

}  // namespace
}  // namespace lumetra
