#include "TestSupport/ChildProgram.h"

#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace lumetra::testing {

ChildProgram::ChildProgram(std::string program, std::vector<std::string> arguments,
                           std::filesystem::path outputFolder) {
    static int counter = 0;
    const std::string stem = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out_ = outputFolder / ("child-" + stem + ".out");
    err_ = outputFolder / ("child-" + stem + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram() {
    if (running()) {
        kill(SIGKILL);
    }
}

bool ChildProgram::running() {
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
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
    if (!status_) {
        return std::nullopt;
    }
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
