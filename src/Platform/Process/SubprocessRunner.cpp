/*
 * Runs a tool in its own process group and collects its output through one pipe, all under a
 * single deadline. defaultRun spawns the tool, reads the pipe to its end and then waits for the
 * exit; if either wait fails, it kills the group and returns nothing. The function that run calls
 * sits in one slot behind a mutex, which current and replace share.
 */
#include "Platform/Process/SubprocessRunner.h"

#include "Platform/Process/ProcessSpawner.h"
#include "Platform/Runtime/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

struct Box {
    std::mutex lock;
    SubprocessRunner::Function run;
};

// Made on first use, which C++ guarantees happens once even when several threads arrive together.
Box& box() {
    static Box instance{{}, &SubprocessRunner::defaultRun};
    return instance;
}

int remainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait forever, so a passed deadline becomes 0. The upper
    // bound keeps the value within int; with 90 s left, poll returns after 60 s and waitReadable
    // asks again for the other 30.
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for readability until the deadline; false when it passed first.
bool waitReadable(int descriptor, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = poll(&entry, 1, remainingMilliseconds(deadline));
        // A hang-up counts as ready too, so a pipe whose writers are gone goes on to read, which
        // reports the end of file.
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            // A timeout alone does not prove the deadline passed: the wait may have been capped,
            // or 0.4 ms left may have been rounded down to 0. The clock decides.
            if (Clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Reads what the pipe holds into output (up to the limit); false at end of file or error.
bool readAvailable(int descriptor, std::string& output) {
    char buffer[65536];
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (count == 0) {
        return false;
    }
    // The min keeps the subtraction from wrapping. With 10 bytes of room and 65536 read, 10 are
    // kept; at the limit nothing is, yet the result stays true so that the caller goes on emptying
    // the pipe.
    const std::size_t room =
        SubprocessRunner::outputLimit - std::min(output.size(), SubprocessRunner::outputLimit);
    output.append(buffer, std::min(static_cast<std::size_t>(count), room));
    return true;
}

int32_t statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return WTERMSIG(waitStatus);
    }
    return waitStatus;
}

// Waits for the child until the deadline; the wait status, or nothing when it passed.
std::optional<int> waitForExit(pid_t pid, Clock::time_point deadline) {
    // waitpid takes no timeout, but a pidfd turns readable when the process ends, so poll can wait
    // for it with the deadline. On a timeout the child is left unreaped for the caller to kill.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle >= 0) {
        const bool ended = waitReadable(handle, deadline);
        close(handle);
        if (!ended) {
            return std::nullopt;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return status;
}

void killGroupAndReap(pid_t pid) {
    // The negative number addresses the whole group, whose id is the child's pid because
    // defaultRun asks for a new group.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads what is left once the group is dead; a descendant that left the group may still hold
// the pipe, so this gives up after a short while.
void drain(int descriptor, std::string& output) {
    // One limit for the whole drain, not for each read.
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (waitReadable(descriptor, until) && readAvailable(descriptor, output)) {
    }
}

}  // namespace

std::optional<SubprocessRunner::Result> SubprocessRunner::defaultRun(
    const std::string& path, const std::vector<std::string>& arguments, const Options& options) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    ProcessSpawner::Options spawnOptions;
    spawnOptions.standardOutput = pipeEnds[1];
    spawnOptions.standardError = pipeEnds[1];
    spawnOptions.newProcessGroup = true;
    spawnOptions.nullStandardInput = true;
    spawnOptions.workingDirectory = options.workingDirectory;
    // Taken before the spawn, so the time it needs counts against the deadline.
    const auto started = Clock::now();
    const auto spawned = ProcessSpawner::spawn(path, arguments, spawnOptions);
    // Our copy of the write end must go, or the pipe would never reach its end and every run would
    // last until the deadline.
    close(pipeEnds[1]);
    if (!spawned) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    const pid_t pid = *spawned;
    const auto deadline = started + options.deadline;

    Result result;
    bool inTime = true;
    while (inTime) {
        if (!waitReadable(pipeEnds[0], deadline)) {
            inTime = false;
            break;
        }
        if (!readAvailable(pipeEnds[0], result.output)) {
            break;
        }
    }
    std::optional<int> waitStatus;
    if (inTime) {
        // The end of the pipe does not mean the end of the tool, which may close its output and
        // carry on. The wait gets what is left of the same deadline.
        waitStatus = waitForExit(pid, deadline);
    }
    if (!waitStatus) {
        killGroupAndReap(pid);
        drain(pipeEnds[0], result.output);
        close(pipeEnds[0]);
        Log::diagnostics.error("{} did not end within {} ms; its process group was killed", path,
                               options.deadline.count());
        return std::nullopt;
    }
    close(pipeEnds[0]);
    result.status = statusOf(*waitStatus);
    return result;
}

SubprocessRunner::Function SubprocessRunner::current() {
    std::lock_guard guard(box().lock);
    // Returns a copy, so a replace during a run does not touch that run.
    return box().run;
}

void SubprocessRunner::replace(Function function) {
    std::lock_guard guard(box().lock);
    box().run = function ? std::move(function) : Function(&SubprocessRunner::defaultRun);
}

}  // namespace lumetra
