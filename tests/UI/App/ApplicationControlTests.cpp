// The real executable under a virtual X server, driven from outside as a controller would: curl
// on the control server and oscsend to the OSC port, on free loopback ports, in a private home.
#include "Output/Stream/NginxTestServer.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// A file's size; 0 while it does not exist (file_size's error value is the largest size).
std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

using testing::freeLoopbackPort;
using testing::threadStacks;
using testing::waitFor;

std::string run(const std::string& command) {
    return testing::shellOutput(command);
}

class ApplicationControl : public testing::XvfbApplication {
protected:
    void SetUp() override { requirePrograms({"Xvfb", "curl", "oscsend"}); }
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
    // Debug lines too, which the journal takes with the same text as standard error, and the
    // developer diagnostics dump with its stream line.
    environment.push_back("LUMETRA_LOG_DEBUG=1");
    environment.push_back("LUMETRA_DEV_DIAGNOSTICS_DUMP=1");
    const auto log = folder / "output.txt";
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, log.string());
    ASSERT_GT(app, 0);
    const auto recording = nginx.recording(key);
    ASSERT_TRUE(waitFor(60, [&] { return sizeOf(recording) > 50'000; }))
        << testing::readText(log) << nginx.errorLog();
    const std::string base = "curl -s --max-time 5 http://127.0.0.1:" + std::to_string(httpPort);
    ASSERT_TRUE(waitFor(30, [&] { return run(base + "/health") == "ok"; }));

    // The control server stops the stream and starts it again.
    // A path takes at most 60 sets a second: a second set within 1/60 s of the first (the
    // publish can end that fast) is refused as rate-limited, and is sent again.
    const auto setStream = [&](int value) {
        const std::string body = R"({"sv":1,"id":"s","type":"param.set","path":"pipeline.stream",)"
                                 R"("value":)" +
                                 std::to_string(value) + "}";
        std::string answer;
        for (int attempt = 0; attempt < 10; ++attempt) {
            answer = run(base + " -X POST --data-binary '" + body + "' http://127.0.0.1:" +
                         std::to_string(httpPort) + "/command");
            if (answer.find("error.rate_limited") == std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return answer;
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
    // No file the application wrote holds the key: the event log, the defaults, this session's
    // crash record, the diagnostics dump, the stream's own settings.
    const auto data = folder / "home" / ".local" / "share" / "Lumetra";
    std::string scanned;  // the files read, one a line
    for (const auto& file : fs::recursive_directory_iterator(folder / "home")) {
        if (!file.is_regular_file()) {
            continue;
        }
        scanned += fs::relative(file.path(), folder / "home").string() + "\n";
        EXPECT_EQ(testing::readText(file.path()).find(key), std::string::npos) << file.path();
    }
    const auto named = [&](const std::string& part) {
        return scanned.find(part) != std::string::npos;
    };
    EXPECT_TRUE(named("lumetra-events.log") && named("defaults.json") && named("crash-") &&
                named("dev-diagnostics.txt"))
        << scanned;
    EXPECT_NE(testing::readText(data / "Diagnostics" / "dev-diagnostics.txt").find("Stream: "),
              std::string::npos)
        << "the dump has its stream line";
}

}  // namespace
}  // namespace lumetra
