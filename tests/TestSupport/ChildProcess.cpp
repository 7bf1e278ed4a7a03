#include "TestSupport/ChildProcess.h"

#include <filesystem>
#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace lumetra::testing {

std::string testChildPath() {
    return std::string(LUMETRA_TEST_HELPERS_DIR) + "/lumetra_test_child";
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
    return spawnTestChild(program, arguments, {});
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& outputFile) {
    ProcessSpawner::Options options;
    options.environment = environment;
    options.outputFile = outputFile;
    return spawnTestChild(program, arguments, std::move(options));
}

pid_t spawnTestChild(const std::string& program, const std::vector<std::string>& arguments,
                     ProcessSpawner::Options options) {
    // A child that outlived a killed test would hold its ports and folders for the next.
    options.dieWithParent = true;
    const auto pid = ProcessSpawner::spawn(program, arguments, options);
    return pid ? *pid : -1;
}

std::string findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return name;
}

std::vector<std::string> privateApplicationEnvironment(const std::string& folder) {
    auto environment = environmentWithout(
        {"LUMETRA_TEST_HOST", "HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
         "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM",
         "LUMETRA_QUIT_AFTER_MS", "LUMETRA_JANUS_PORT", "LUMETRA_ROOM_PORT",
         "DBUS_SESSION_BUS_ADDRESS"});
    environment.push_back("HOME=" + folder + "/home");
    // A session bus that is not there. With none named, libdbus "autolaunches" one for Qt's
    // accessibility bridge on X by forking, and the fork of a sanitized process with many
    // threads can hang in the child, and the application's main thread with it.
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/no-session-bus");
    environment.push_back("TMPDIR=" + folder + "/tmp");
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // The media server listens on fixed ports: test processes running side by side would fight
    // over them, so only a test that asks for the server (withoutOutsideServer) starts one.
    environment.push_back("LUMETRA_EXTERNAL_SERVER=1");
    // One that asks for it takes free ports, never those of a show on this computer.
    environment.push_back("LUMETRA_JANUS_PORT=0");
    // The room's signalling front as well: every application process starts it.
    environment.push_back("LUMETRA_ROOM_PORT=0");
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/tmp");
    // Onboarding done, so that its sheet does not cover the window of a test not about it.
    const std::filesystem::path config = folder + "/home/.config/Lumetra";
    if (!std::filesystem::exists(config / "defaults.json")) {
        std::filesystem::create_directories(config);
        std::ofstream(config / "defaults.json") << "{\"lumetra.onboarding.completed.v2\": true}\n";
    }
    return environment;
}

std::vector<std::string> withoutOutsideServer(std::vector<std::string> environment) {
    std::erase(environment, std::string("LUMETRA_EXTERNAL_SERVER=1"));
    return environment;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool dropped = false;
        for (const auto& name : names) {
            dropped = dropped || (text.starts_with(name) && text.size() > name.size() &&
                                  text[name.size()] == '=');
        }
        if (!dropped) {
            result.emplace_back(text);
        }
    }
    return result;
}

int waitProcess(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

std::optional<int> waitProcessFor(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitProcess(pid);
    return std::nullopt;
}

}  // namespace lumetra::testing
