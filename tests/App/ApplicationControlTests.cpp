// The real executable under a virtual X server, driven from outside as a controller would: curl
// on the control server and oscsend to the OSC port, on free loopback ports, in a private home.
#include "Output/Stream/NginxTestServer.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// A port the kernel hands out on loopback and frees again at once.
std::uint16_t freeLoopbackPort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Standard output of a shell command.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return output;
}

// A file's size; 0 while it does not exist (file_size's error value is the largest size).
std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

bool waitFor(double seconds, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Every thread's stack of a process that stopped answering, for the failure message; empty
// without gdb.
std::string threadStacks(pid_t pid) {
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
        return "";
    }
    return run("timeout 60 gdb -p " + std::to_string(pid) +
               " -batch -nx -ex 'thread apply all bt' 2>&1 | tail -c 60000");
}

class ApplicationControl : public ::testing::Test {
protected:
    testing::TempDir folder;
    pid_t xvfb = -1;
    pid_t app = -1;

    void SetUp() override {
        for (const char* program : {"Xvfb", "curl", "oscsend"}) {
            if (std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) !=
                0) {
                GTEST_SKIP() << program << " is not installed (scripts/bootstrap.sh)";
            }
        }
    }

    // A process still running is killed and reaped.
    void TearDown() override {
        for (const pid_t pid : {app, xvfb}) {
            if (pid > 0) {
                testing::waitProcessFor(pid, 0);
            }
        }
    }

    // A virtual X server on a free display; its number, none when it did not come up.
    std::optional<std::string> startXvfb() {
        const auto displayFile = folder / "xvfb-display.txt";
        xvfb = testing::spawnProcess(
            "/bin/sh",
            {"-c",
             "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null"},
            testing::environmentWithout({}), displayFile.string());
        std::string display;
        waitFor(20, [&] {
            display = testing::readText(displayFile);
            return display.find('\n') != std::string::npos;
        });
        if (display.empty()) {
            return std::nullopt;
        }
        display.erase(display.find_first_of("\r\n"));
        return display;
    }

    // The application's private environment, on the virtual display, with its control server
    // on the given port.
    std::vector<std::string> applicationEnvironment(const std::string& display,
                                                    std::uint16_t httpPort) const {
        auto environment = testing::privateApplicationEnvironment(folder.path().string());
        std::erase_if(environment, [](const std::string& entry) {
            return entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY=") ||
                   entry.starts_with("XAUTHORITY=");
        });
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("DISPLAY=:" + display);
        environment.push_back("LUMETRA_HTTP_PORT=" + std::to_string(httpPort));
        return environment;
    }
};

TEST_F(ApplicationControl, CurlAndOscsendReachTheRunningApplication) {
    const auto display = startXvfb();
    ASSERT_TRUE(display.has_value()) << "Xvfb did not report a display";
    const std::uint16_t httpPort = freeLoopbackPort(SOCK_STREAM);
    const std::uint16_t oscPort = freeLoopbackPort(SOCK_DGRAM);
    ASSERT_TRUE(httpPort != 0 && oscPort != 0);

    auto environment = applicationEnvironment(*display, httpPort);
    environment.push_back("LUMETRA_OSC_PORT=" + std::to_string(oscPort));
    const auto log = folder / "output.txt";
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    ASSERT_GT(app, 0);

    const std::string base = "curl -s --max-time 2 http://127.0.0.1:" + std::to_string(httpPort);
    ASSERT_TRUE(waitFor(60, [&] { return run(base + "/health") == "ok"; }))
        << testing::readText(log) << "\n"
        << threadStacks(app);
    // This computer only: curl, with no browser marks, needs no token.
    EXPECT_EQ(run(base + "/state -o /dev/null -w '%{http_code}'"), "200");
    // The live performance snapshot is the hub's provider.
    EXPECT_EQ(run(base + "/perf -o /dev/null -w '%{http_code}'"), "200");
    EXPECT_EQ(run(base + "/state").find("\"edges\""), std::string::npos)
        << "the style is off at launch";

    const std::string send =
        "oscsend 127.0.0.1 " + std::to_string(oscPort) + " /lumetra/style/enable sf edges 1.0";
    ASSERT_EQ(std::system(send.c_str()), 0);
    EXPECT_TRUE(waitFor(10, [&] {
        return run(base + "/state").find("\"edges\"") != std::string::npos;
    })) << run(base + "/state");

    // The access token is generated and kept in its owner-only file, never in the output.
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    const auto tokenFile = data / "control-access-token.json";
    ASSERT_TRUE(fs::exists(tokenFile));
    EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ::kill(app, SIGTERM);
    const auto exited = testing::waitProcessFor(app, 15);
    ASSERT_TRUE(exited.has_value()) << "still running 15 s after SIGTERM";
    app = -1;
    const std::string output = testing::readText(log);
    EXPECT_TRUE(WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0)
        << "wait status " << *exited << "\n"
        << output;
    // The stop closed the listeners.
    EXPECT_NE(run(base + "/health -o /dev/null -w '%{http_code}'"), "200");
    const auto token = testing::readText(tokenFile);
    const auto key = token.find("\"token\"");
    ASSERT_NE(key, std::string::npos);
    const auto start = token.find('"', token.find(':', key)) + 1;
    const std::string secret = token.substr(start, token.find('"', start) - start);
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(output.find(secret), std::string::npos);
    EXPECT_EQ(testing::readText(data / "Logs" / "lumetra-events.log").find(secret),
              std::string::npos);
}

// The executable with the developer's stream goes live at launch at 720p, the control server
// stops and starts it, and SIGTERM ends it cleanly; the key is in none of its output or files.
TEST_F(ApplicationControl, TheDevelopmentStreamGoesLiveAtLaunchAndSIGTERMEndsIt) {
    testing::NginxTestServer nginx;
    ASSERT_TRUE(nginx.start()) << nginx.failure();
    const auto display = startXvfb();
    ASSERT_TRUE(display.has_value()) << "Xvfb did not report a display";
    const std::uint16_t httpPort = freeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(httpPort, 0);
    const std::string key = "dev-app-key-93b1";

    auto environment = applicationEnvironment(*display, httpPort);
    environment.push_back(
        "LUMETRA_DEV_STREAM_URL=rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/live");
    environment.push_back("LUMETRA_DEV_STREAM_KEY=" + key);
    environment.push_back("LUMETRA_DEV_STREAM_AUTOSTART=1");
    environment.push_back("LUMETRA_STREAM_PRESET=720p30");
    const auto log = folder / "output.txt";
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    ASSERT_GT(app, 0);
    const auto recording = nginx.recording(key);
    ASSERT_TRUE(waitFor(60, [&] { return sizeOf(recording) > 50'000; }))
        << testing::readText(log) << nginx.errorLog();
    const std::string base = "curl -s --max-time 5 http://127.0.0.1:" + std::to_string(httpPort);
    ASSERT_TRUE(waitFor(30, [&] { return run(base + "/health") == "ok"; }));

    // The control server stops the stream and starts it again.
    const auto setStream = [&](int value) {
        const std::string body = R"({"sv":1,"id":"s","type":"param.set","path":"pipeline.stream",)"
                                 R"("value":)" +
                                 std::to_string(value) + "}";
        return run(base + " -X POST --data-binary '" + body +
                   "' http://127.0.0.1:" + std::to_string(httpPort) + "/command");
    };
    const std::string stopped = setStream(0);
    EXPECT_NE(stopped.find("ack"), std::string::npos) << stopped;
    ASSERT_TRUE(nginx.waitForLog("disconnect")) << nginx.errorLog();
    // The first publish's file is closed; moved aside, the file that grows next is the second's.
    fs::rename(recording, recording.string() + ".first");
    const std::string started = setStream(1);
    EXPECT_NE(started.find("ack"), std::string::npos) << started;
    EXPECT_TRUE(waitFor(30, [&] { return sizeOf(recording) > 50'000; }));

    ::kill(app, SIGTERM);
    const auto exited = testing::waitProcessFor(app, 15);
    ASSERT_TRUE(exited.has_value()) << "still running 15 s after SIGTERM";
    app = -1;
    const std::string output = testing::readText(log);
    EXPECT_TRUE(WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0)
        << "wait status " << *exited << "\n"
        << output;
    // The second publish ended too, so its file is complete.
    EXPECT_TRUE(waitFor(10, [&] { return nginx.logLines("disconnect").size() >= 2; }))
        << nginx.errorLog();
    const auto probed =
        run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
            "-of csv=p=0 " +
            recording.string());
    EXPECT_EQ(probed, "1280,720\n");
    EXPECT_EQ(output.find(key), std::string::npos) << output;
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    EXPECT_EQ(testing::readText(data / "Logs" / "lumetra-events.log").find(key), std::string::npos);
    EXPECT_EQ(
        testing::readText(folder / "home" / ".config" / "Lumetra" / "defaults.json").find(key),
        std::string::npos);
}

}  // namespace
}  // namespace lumetra
