#pragma once

#include "TestSupport/TempDir.h"

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A private PulseAudio server with one null sink ("lumetra_test", whose monitor is the default
// source), on a socket in a temporary folder; PULSE_SERVER points at it while it lives.
class PulseAudioTestServer {
public:
    PulseAudioTestServer();
    ~PulseAudioTestServer();
    PulseAudioTestServer(const PulseAudioTestServer&) = delete;
    PulseAudioTestServer& operator=(const PulseAudioTestServer&) = delete;

    // Empty when the server runs; otherwise why it could not start.
    const std::string& failure() const { return failure_; }

    // Kills the server as a crash would (SIGKILL) and waits for it to go.
    void crash();
    // Starts it again on the same socket, as it was at first; false (with failure()) when it
    // does not answer.
    bool restart();
    std::string serverAddress() const { return "unix:" + (dir_ / "native").string(); }

    // Runs a client tool (pactl...) against this server and waits; returns its exit status and
    // keeps its standard output when asked.
    int run(const std::string& program, const std::vector<std::string>& arguments,
            std::string* output = nullptr) const;
    // Starts a program against this server without waiting; returns its pid.
    pid_t launch(const std::string& program, const std::vector<std::string>& arguments) const;

private:
    void launchServer();

    TempDir dir_;
    pid_t pid_ = -1;
    std::string failure_;
    std::optional<std::string> previousServer_;
};

}  // namespace lumetra::testing
