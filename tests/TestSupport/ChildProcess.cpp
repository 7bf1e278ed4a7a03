#include "TestSupport/ChildProcess.h"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace lumetra::testing {

namespace {

// The program and its arguments as posix_spawn takes them; the strings must outlive it.
std::vector<char*> argumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::vector<char*> environmentVector(const std::vector<std::string>& entries) {
    std::vector<char*> envp;
    for (const auto& entry : entries) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    return envp;
}

}  // namespace

std::string testChildPath() {
    return std::string(LUMETRA_TEST_HELPERS_DIR) + "/lumetra_test_child";
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argumentVector(program, arguments);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& outputFile) {
    std::vector<char*> argv = argumentVector(program, arguments);
    std::vector<char*> envp = environmentVector(environment);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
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
