/*
 * Launches a child process with its two outputs on pipes and follows it to its end. launch spawns
 * the child and hands the read ends to watch, whose thread drains both pipes, reaps the child,
 * sets exited_ and then calls onExit. exited_ is the state shared between that thread and the
 * callers of isRunning, terminate and kill.
 */
#include "MediaServer/ServerChildProcess.h"

#include "Platform/Process/ProcessSpawner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumetra {

namespace {

class PosixServerChildProcess final : public ServerChildProcess {
public:
    explicit PosixServerChildProcess(pid_t pid) : pid_(pid) {}
    ~PosixServerChildProcess() override {
        // The watch thread holds a reference, so the last one may be dropped on that very thread,
        // where a join would wait for itself.
        if (watcher_.joinable())
            watcher_.detach();
    }

    pid_t pid() const override { return pid_; }
    bool isRunning() const override { return !exited_.load(); }
    void terminate() override {
        // Once exited_ is set the pid has been reaped and may name another process, so no signal
        // goes out.
        if (!exited_.load())
            ::kill(pid_, SIGTERM);
    }
    void kill() override {
        if (!exited_.load())
            ::kill(pid_, SIGKILL);
    }

    // Reads both pipes to their end, reaps the child, then reports. The process object may go
    // before the thread ends; the thread holds what it needs.
    void watch(int outFd, int errFd, ServerProcessLauncher::Handlers handlers,
               std::shared_ptr<PosixServerChildProcess> self) {
        watcher_ = std::thread([outFd, errFd, handlers = std::move(handlers), self] {
            auto reader = [&handlers](int fd) {
                std::uint8_t buffer[4096];
                for (;;) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    if (handlers.onOutput) {
                        handlers.onOutput(std::span<const std::uint8_t>(buffer, std::size_t(n)));
                    }
                }
                ::close(fd);
            };
            // Both pipes are drained at once: read one after the other, a child blocked on a full
            // second pipe would never close the first.
            std::thread errReader(reader, errFd);
            reader(outFd);
            errReader.join();
            int status = 0;
            while (::waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
            }
            self->exited_.store(true);
            // A child that calls exit(3) reports 3 and false; one ended by SIGTERM reports 15 and
            // true.
            const bool signaled = WIFSIGNALED(status);
            const int code = signaled ? WTERMSIG(status) : WEXITSTATUS(status);
            if (handlers.onExit)
                handlers.onExit(code, signaled);
        });
    }

private:
    pid_t pid_;
    std::atomic<bool> exited_{false};
    std::thread watcher_;
};

}  // namespace

std::expected<std::shared_ptr<ServerChildProcess>, std::string> PosixServerProcessLauncher::launch(
    const std::string& path, const std::vector<std::string>& arguments, Handlers handlers) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected(std::string(std::strerror(error)));
    }
    ProcessSpawner::Options options;
    options.standardOutput = out[1];
    options.standardError = err[1];
    options.newSession = true;
    // Janus never outlives a killed application (the manager launches from the main thread).
    options.dieWithParent = true;
    // The parent's write ends are closed whatever spawn returns: while one stays open the readers
    // see no end of file and onExit never comes.
    auto spawned = ProcessSpawner::spawn(path, arguments, options);
    ::close(out[1]);
    ::close(err[1]);
    if (!spawned) {
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(std::string(std::strerror(spawned.error())));
    }
    auto process = std::make_shared<PosixServerChildProcess>(*spawned);
    process->watch(out[0], err[0], std::move(handlers), process);
    return process;
}

}  // namespace lumetra
