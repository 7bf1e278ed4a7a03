/*
 * Starts, probes, kills and restarts a PulseAudio process whose files all live in one temporary
 * folder. Server and client programs are started through env with the same variables, so they meet
 * at the same socket, while PULSE_SERVER in the test process itself leads in-process clients
 * there. A positive pid_ means there is a child still to be ended and reaped.
 */
#include "PulseAudioTestServer.h"

#include "TestSupport/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace lumetra::testing {

namespace {
std::vector<std::string> environmentFor(const std::filesystem::path& dir) {
    return {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(),
            "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "PULSE_SERVER=unix:" + (dir / "native").string()};
}
}  // namespace

PulseAudioTestServer::PulseAudioTestServer() {
    // Remembered before it is overwritten, so that the destructor can put it back, or unset it if
    // there was none.
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        previousServer_ = previous;
    }
    if (!std::filesystem::exists("/usr/bin/pulseaudio")) {
        failure_ = "pulseaudio is not installed";
        return;
    }
    ::setenv("PULSE_SERVER", serverAddress().c_str(), 1);
    launchServer();
}

void PulseAudioTestServer::launchServer() {
    failure_.clear();
    auto arguments = environmentFor(dir_.path());
    // With -n the default startup script is not loaded, so the modules come from the two --load
    // arguments below. The idle time of -1 keeps the server up while no client is connected.
    for (std::string argument :
         {"/usr/bin/pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
          "--disable-shm=yes", "--log-level=error", "--log-target=stderr"}) {
        arguments.push_back(argument);
    }
    arguments.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                        (dir_ / "native").string());
    arguments.push_back("--load=module-null-sink sink_name=lumetra_test rate=48000");
    // env replaces itself with pulseaudio, so this pid is the server's own and signals reach it
    // directly.
    pid_ = spawnProcess("/usr/bin/env", arguments);
    if (pid_ < 0) {
        failure_ = "pulseaudio could not be launched";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped. Clearing the pid keeps crash() and the destructor from
            // signalling a number the system may reuse.
            pid_ = -1;
            failure_ = "pulseaudio exited at start";
            return;
        }
        // A socket file can be left over from a killed server, so its presence is not enough:
        // pactl must also get an answer.
        if (std::filesystem::exists(dir_ / "native") && run("/usr/bin/pactl", {"info"}) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // pid_ stays set, so the destructor still ends the slow process.
    failure_ = "pulseaudio did not answer within 10 s";
}

void PulseAudioTestServer::crash() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitProcess(pid_);
        pid_ = -1;
    }
}

bool PulseAudioTestServer::restart() {
    crash();
    launchServer();
    return failure_.empty();
}

PulseAudioTestServer::~PulseAudioTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitProcess(pid_);
    }
    if (previousServer_) {
        ::setenv("PULSE_SERVER", previousServer_->c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
}

pid_t PulseAudioTestServer::launch(const std::string& program,
                                   const std::vector<std::string>& arguments) const {
    auto all = environmentFor(dir_.path());
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return spawnProcess("/usr/bin/env", all);
}

int PulseAudioTestServer::run(const std::string& program, const std::vector<std::string>& arguments,
                              std::string* output) const {
    std::string command = "env";
    for (const auto& part : environmentFor(dir_.path())) {
        command += " '" + part + "'";
    }
    command += " " + program;
    for (const auto& argument : arguments) {
        command += " '" + argument + "'";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[256];
    // Output is read to its end even when nobody wants it, so the tool cannot block on a full
    // pipe.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        if (output != nullptr) {
            *output += buffer;
        }
    }
    return ::pclose(pipe);
}

}  // namespace lumetra::testing
