/*
 * Starts an outside program with its two outputs going to files and follows it by pid. status_ is
 * what the methods share: running() and kill() collect the child's end and keep its wait status
 * there, and once it is set the pid is neither signalled through signal() nor waited for again.
 * Output is read back from the files on each call, so it can also be looked at while the child
 * runs.
 */
#include "TestSupport/ChildProgram.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/LeftoverProcesses.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace lumetra::testing {

ChildProgram::ChildProgram(std::string program, std::vector<std::string> arguments,
                           std::filesystem::path outputFolder) {
    static int counter = 0;
    // The pid keeps test programs apart and the counter keeps children of one program apart: the
    // first child of process 4200 writes child-4200-1.out and child-4200-1.err.
    const std::string stem = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out_ = outputFolder / ("child-" + stem + ".out");
    err_ = outputFolder / ("child-" + stem + ".err");
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProcessSpawner::Options options;
    marker_ = "LUMETRA_TEST_CHILD=" + stem;
    // An inherited marker is dropped first, so the child's environment holds this one's alone.
    options.environment = environmentWithout({"LUMETRA_TEST_CHILD"});
    options.environment->push_back(marker_);
    options.nullStandardInput = true;
    options.standardOutput = out;
    options.standardError = err;
    // A group of its own, so that its own children (a browser's) end with it.
    options.newProcessGroup = true;
    if (out >= 0 && err >= 0) {
        pid_ = spawnTestChild(findOnPath(program), arguments, std::move(options));
    }
    if (out >= 0) {
        ::close(out);
    }
    if (err >= 0) {
        ::close(err);
    }
}

ChildProgram::~ChildProgram() {
    if (running()) {
        kill(SIGKILL);
    }
    // What it started and left behind.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        for (const pid_t descendant : processesCarrying(marker_)) {
            ::kill(descendant, SIGKILL);
        }
    }
}

bool ChildProgram::running() {
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child lives and its pid once, when it has ended.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProgram::wait(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that never started leaves the loop at once, without a status.
    if (!status_) {
        return std::nullopt;
    }
    // Exit code 3 gives 3; an end by a signal gives -1, which is not the same as none.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

void ChildProgram::signal(int number) {
    if (running()) {
        ::kill(pid_, number);
    }
}

void ChildProgram::kill(int number) {
    signal(number);
    if (pid_ > 0 && !status_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
        }
        status_ = status;
    }
}

std::string ChildProgram::output() const {
    return readText(out_);
}

std::string ChildProgram::errors() const {
    return readText(err_);
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         double seconds) {
    TempDir folder;
    // Declared after folder, so the child is destroyed while folder still exists.
    ChildProgram child(program, arguments, folder.path());
    ProgramResult result;
    if (!child.started()) {
        result.errors = "could not start " + program;
        return result;
    }
    const auto status = child.wait(seconds);
    if (!status) {
        child.kill(SIGKILL);
    }
    result.status = status.value_or(-1);
    result.output = child.output();
    result.errors = child.errors();
    return result;
}

}  // namespace lumetra::testing
