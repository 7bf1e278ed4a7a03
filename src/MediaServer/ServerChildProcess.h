#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {

// One launched media server. terminate, kill and isRunning are any thread.
class ServerChildProcess {
public:
    virtual ~ServerChildProcess() = default;
    virtual pid_t pid() const = 0;
    virtual bool isRunning() const = 0;
    virtual void terminate() = 0;  // SIGTERM
    virtual void kill() = 0;       // SIGKILL
};

// Starts media server processes with both output pipes read on threads of their own.
class ServerProcessLauncher {
public:
    struct Handlers {
        // Output bytes, on a reader thread (standard output and error concurrently).
        std::function<void(std::span<const std::uint8_t>)> onOutput;
        // Once, on the exit watch thread, after both pipes were read to their end: the exit
        // status or signal number, and whether a signal ended it.
        std::function<void(int status, bool signaled)> onExit;
    };

    virtual ~ServerProcessLauncher() = default;
    // The error's description on failure.
    virtual std::expected<std::shared_ptr<ServerChildProcess>, std::string> launch(
        const std::string& path, const std::vector<std::string>& arguments, Handlers handlers) = 0;
};

// A child in a session of its own that the kernel kills when the launching thread ends, pipes
// for both outputs, and a thread that waits for it.
class PosixServerProcessLauncher final : public ServerProcessLauncher {
public:
    std::expected<std::shared_ptr<ServerChildProcess>, std::string> launch(
        const std::string& path, const std::vector<std::string>& arguments,
        Handlers handlers) override;
};

}  // namespace lumetra
