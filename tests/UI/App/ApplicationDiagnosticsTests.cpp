// The running application's own diagnostics: its report as the developer dump writes it (the
// provider the Help menu uses), its "/perf" snapshot over curl, and what the report leaves out
// when the show's secrets, the login name and public addresses reach its event log.
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::shellOutput;
using testing::waitFor;

// One "KEY=value" of /etc/os-release, quotes dropped.
std::string osRelease(const std::string& key) {
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + "=")) {
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && value.front() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return "";
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("model name")) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "";
}

// The soft limit the application raises its open files to, from the limits it inherits.
std::uint64_t expectedSoftLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const std::uint64_t goal = std::min<std::uint64_t>(8192, limit.rlim_max);
    return std::max<std::uint64_t>(limit.rlim_cur, goal);
}

class ApplicationReport : public testing::XvfbApplication {
protected:
    std::uint16_t httpPort = 0;
    std::uint16_t oscPort = 0;
    std::string display;

    void SetUp() override {
        requirePrograms({"Xvfb", "curl", "oscsend"});
        if (IsSkipped()) {
            return;
        }
        const auto started = startXvfb();
        ASSERT_TRUE(started.has_value()) << "Xvfb did not report a display";
        display = *started;
        httpPort = testing::freeLoopbackPort(SOCK_STREAM);
        oscPort = testing::freeLoopbackPort(SOCK_DGRAM);
        ASSERT_TRUE(httpPort != 0 && oscPort != 0);
    }

    fs::path dump() const { return dataFolder() / "Diagnostics" / "dev-diagnostics.txt"; }
    fs::path output() const { return folder / "output.txt"; }
    std::string base() const {
        return "curl -s --max-time 2 http://127.0.0.1:" + std::to_string(httpPort);
    }

    // Starts the application with its developer dump on and waits for its control server.
    void launch() {
        auto environment = applicationEnvironment(display, httpPort);
        std::erase_if(environment, [](const std::string& entry) {
            return entry.starts_with("XDG_SESSION_TYPE=") ||
                   entry.starts_with("XDG_CURRENT_DESKTOP=");
        });
        environment.push_back("XDG_SESSION_TYPE=x11");
        environment.push_back("XDG_CURRENT_DESKTOP=TestDesktop");
        environment.push_back("LUMETRA_OSC_PORT=" + std::to_string(oscPort));
        environment.push_back("LUMETRA_DEV_DIAGNOSTICS_DUMP=1");
        environment.push_back("LUMETRA_DEV_STREAM_URL=rtmp://127.0.0.1:1/live");
        environment.push_back("LUMETRA_DEV_STREAM_KEY=seeded-stream-key-5d1c");
        app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, output().string());
        ASSERT_GT(app, 0);
        ASSERT_TRUE(waitFor(60, [&] { return shellOutput(base() + "/health") == "ok"; }))
            << testing::readText(output()) << "\n"
            << testing::threadStacks(app);
    }

    // SIGTERM, which writes the dump a last time; its text.
    std::string terminateAndReadDump() {
        const auto exited = terminateApplication();
        EXPECT_TRUE(exited && WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0)
            << testing::readText(output());
        return testing::readText(dump());
    }
};

TEST_F(ApplicationReport, TheReportNamesThisMachineAndTheNextLaunchSaysTheQuitWasClean) {
    launch();
    // "/perf" shows the live thermal state and the raised open-file limit.
    const json perf = json::parse(shellOutput(base() + "/perf"), nullptr, false);
    ASSERT_TRUE(perf.is_object()) << shellOutput(base() + "/perf");
    const std::vector<std::string> states{"nominal", "fair", "serious", "critical"};
    ASSERT_TRUE(perf.contains("thermalState") && perf["thermalState"].is_string());
    EXPECT_NE(std::ranges::find(states, perf["thermalState"].get<std::string>()), states.end())
        << perf.dump();
    EXPECT_EQ(perf.value("fdSoftLimit", std::uint64_t{0}), expectedSoftLimit()) << perf.dump();

    const std::string report = terminateAndReadDump();
    ASSERT_FALSE(report.empty()) << testing::readText(output());
    utsname system{};
    ::uname(&system);
    for (const std::string& expected : std::vector<std::string>{
             "=== LUMETRA Diagnostics ===",
             "OS: " + osRelease("PRETTY_NAME") + " · kernel " + system.release,
             "Chip: " + cpuModel(),
             "Memory: ",
             "GPU: llvmpipe",
             "Session: x11 · TestDesktop · xcb",
             "1280x800 @1x",
             "Install location: ",
             // The transports listen on 127.0.0.1 only.
             "HTTP/WS: port " + std::to_string(httpPort) + " · this computer only",
             "OSC: UDP " + std::to_string(oscPort) + " · this computer only",
             "[Events]",
         }) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }
    EXPECT_EQ(report.find("Memory: 0 GB"), std::string::npos) << report;

    // The second launch judges the first, ended by SIGTERM, a clean quit.
    fs::remove(dump());
    launch();
    ASSERT_TRUE(waitFor(20, [&] { return fs::exists(dump()); }));
    const std::string second = terminateAndReadDump();
    EXPECT_NE(second.find("Previous session: clean shutdown"), std::string::npos) << second;
    EXPECT_NE(second.find("terminated by SIGTERM"), std::string::npos)
        << "the first launch's event is in the log\n"
        << second;
}

TEST_F(ApplicationReport, NoSecretLoginNameOrPublicAddressReachesTheReport) {
    launch();
    const auto data = dataFolder();
    // The secrets the application made for itself: the control token and the room credentials.
    std::vector<std::string> secrets{"seeded-stream-key-5d1c"};
    for (const auto* name : {"control-access-token.json", "livekit-credentials.json"}) {
        const json file = json::parse(testing::readText(data / name), nullptr, false);
        ASSERT_TRUE(file.is_object()) << name;
        for (const auto& [key, value] : file.items()) {
            if (value.is_string() && value.get<std::string>().size() >= 6) {
                secrets.push_back(value.get<std::string>());
            }
        }
    }
    ASSERT_GE(secrets.size(), 4u) << "the token and both credentials";
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string login = user->pw_name;
    const std::string publicV4 = "203.0.113.77";
    const std::string publicV6 = "2a00:1450:4001:82a::200e";
    // An OSC address the hub does not understand is written to the event log as it came.
    std::string address = "/seeded";
    for (const auto& value : std::vector<std::string>{login, publicV4, publicV6}) {
        address += "/" + value;
    }
    for (const auto& secret : secrets) {
        address += "/" + secret;
    }
    ASSERT_EQ(
        std::system(
            ("oscsend 127.0.0.1 " + std::to_string(oscPort) + " '" + address + "' f 1.0").c_str()),
        0);
    const auto events = data / "Logs" / "lumetra-events.log";
    ASSERT_TRUE(waitFor(10, [&] {
        return testing::readText(events).find("not understood: /seeded") != std::string::npos;
    })) << testing::readText(events);

    const std::string report = terminateAndReadDump();
    ASSERT_NE(report.find("not understood: /seeded"), std::string::npos) << report;
    for (const auto& value : secrets) {
        EXPECT_EQ(report.find(value), std::string::npos) << "a secret: " << value;
    }
    if (login.size() >= 3) {
        EXPECT_EQ(report.find("/" + login + "/"), std::string::npos) << report;
    }
    EXPECT_EQ(report.find(publicV4), std::string::npos) << report;
    EXPECT_EQ(report.find(publicV6), std::string::npos) << report;
    EXPECT_EQ(report.find((folder / "home").string()), std::string::npos) << report;
    EXPECT_NE(report.find("ws://127.0.0.1:"), std::string::npos) << "loopback addresses are kept";
}

// The window titles on the virtual display.
std::string windowTree(const std::string& display) {
    return shellOutput("xwininfo -display :" + display + " -root -tree 2>/dev/null");
}

// A real SIGSEGV of the running process; the next launch offers the report once.
TEST_F(ApplicationReport, AfterASegmentationFaultTheNextLaunchOffersTheReport) {
    requirePrograms({"xwininfo"});
    if (IsSkipped()) {
        return;
    }
    // No core file of the crash in the test's folder (children inherit the limit).
    rlimit noCore{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    launch();
    ASSERT_EQ(::kill(app, SIGSEGV), 0);
    const auto crashed = testing::waitProcessFor(app, 15);
    app = -1;
    ASSERT_TRUE(crashed.has_value());
    EXPECT_TRUE(WIFSIGNALED(*crashed) && WTERMSIG(*crashed) == SIGSEGV)
        << "wait status " << *crashed << "\n"
        << testing::readText(output());
    EXPECT_EQ(windowTree(display).find("quit unexpectedly"), std::string::npos);

    launch();
    EXPECT_TRUE(waitFor(20, [&] {
        return windowTree(display).find("\"LUMETRA quit unexpectedly last time\"") !=
               std::string::npos;
    })) << windowTree(display);
    const std::string report = terminateAndReadDump();
    EXPECT_NE(report.find("Previous session: CRASHED (report: crash-"), std::string::npos)
        << report;
}

}  // namespace
}  // namespace lumetra
