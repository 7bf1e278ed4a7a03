/*
 * Starts a program by one of two routes and returns its pid or an error number. Normally
 * posix_spawn does the work from attributes and file actions; with dieWithParent, a hand-made fork
 * applies the same options through system calls. The two routes mirror each other, so a change to
 * an option belongs in both. The argument and environment arrays are built before either route
 * begins, as the forked child may not allocate. A child that started is not waited for here, so
 * reaping it is left to the caller.
 */
#include "Platform/Process/ProcessSpawner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lumetra {

namespace {
// The pointers lead into the strings, so the vector must outlive the result and stay unchanged.
// The closing null marks the end for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// The child's side of forkAndExec: system calls only (no allocation, no lock) until the exec.
// An error number goes back on the report pipe.
[[noreturn]] void becomeChild(const std::string& path, char* const* argv, char* const* envp,
                              const ProcessSpawner::Options& options, pid_t parent, int report) {
    const auto fail = [report] {
        // Saved first, because write may change errno. An int is far below the pipe's atomic write
        // size, so it arrives whole.
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
        ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above.
    if (::getppid() != parent)
        ::_exit(127);
    // Ignored signals would stay ignored across the exec. The reset precedes the unblocking below,
    // so no handler copied from the parent can run in the child. The calls for SIGKILL and SIGSTOP
    // fail, harmlessly, as their action is fixed.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // setsid fails for a group leader, which a newly forked child is not.
    if (options.newSession) {
        if (::setsid() < 0)
            fail();
    } else if (options.newProcessGroup && ::setpgid(0, 0) != 0) {
        fail();
    }
    if (options.nullStandardInput) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, 0) < 0)
            fail();
    }
    if (!options.outputFile.empty()) {
        // Both outputs share one open file and thus one offset, so they do not overwrite each
        // other. The mode counts only when the file is created.
        const int output = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(1, 2) < 0)
            fail();
    } else {
        if (options.standardOutput >= 0 && ::dup2(options.standardOutput, 1) < 0)
            fail();
        if (options.standardError >= 0 && ::dup2(options.standardError, 2) < 0)
            fail();
    }
    // Every other descriptor but the report pipe, which closes on the exec.
    if (report > 3)
        ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    // Comes after the output file is opened, so a relative outputFile is resolved in the parent's
    // folder, but a relative program path in the new one. The other route keeps this order.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
        fail();
    ::execve(path.c_str(), argv, envp);
    fail();
    ::_exit(127);
}

// posix_spawn cannot ask for the parent's death signal: a fork whose child only makes system
// calls until its exec, and a close-on-exec pipe that brings back the exec's error.
std::expected<pid_t, int> forkAndExec(const std::string& path, char* const* argv,
                                      char* const* envp, const ProcessSpawner::Options& options) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    // Above the standard descriptors, which the child's dup2 calls overwrite.
    if (report[1] < 3) {
        // Takes the lowest free number from 3 up. The copy must be close-on-exec as well, or the
        // parent's read would wait for as long as the program holds the pipe.
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return std::unexpected(EMFILE);
        }
        report[1] = moved;
    }
    // Read before the fork, so the child can compare it with getppid and notice a parent that is
    // already gone.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(error);
    }
    if (pid == 0) {
        ::close(report[0]);
        becomeChild(path, argv, envp, options, parent, report[1]);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    // Blocks until the child execs or ends. A successful exec closes the last writing end and the
    // read returns 0, which works only because the parent closed its own copy above; a failed step
    // delivers the error number.
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof error) {
        // The caller never learns this pid, so the failed child is reaped here and leaves no
        // zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(error);
    }
    return pid;
}
}  // namespace

std::expected<pid_t, int> ProcessSpawner::spawn(const std::string& path,
                                                const std::vector<std::string>& arguments,
                                                const Options& options) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Taken only once argv is complete, since growing the vector could move the strings.
    auto argvPointers = pointers(argv);
    // Absent and empty look alike in this copy, so the calls below test the option itself: an
    // empty list gives the child an empty environment, an absent one gives it environ.
    std::vector<std::string> environment = options.environment.value_or(std::vector<std::string>{});
    auto environmentPointers = pointers(environment);
    if (options.dieWithParent) {
        return forkAndExec(path, argvPointers.data(),
                           options.environment ? environmentPointers.data() : environ, options);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // An attribute set on the object takes effect only if its flag is given too.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.newProcessGroup) {
        // Group 0 means a new group numbered by the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    // The child carries these actions out in the order they are added.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.nullStandardInput) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!options.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        if (options.standardOutput >= 0) {
            posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
        }
        if (options.standardError >= 0) {
            posix_spawn_file_actions_adddup2(&actions, options.standardError, 2);
        }
    }

    // After the dup2 above, so that the pipes' ends are in place before their originals go.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }

    pid_t pid = -1;
    // The error comes back as the return value, not in errno, so the two destroy calls cannot
    // disturb it.
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argvPointers.data(),
                                  options.environment ? environmentPointers.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(error);
    }
    return pid;
}

}  // namespace lumetra
