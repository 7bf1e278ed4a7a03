#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// An outside program run by a test (found on the PATH unless given as a path), its standard
// output and error kept in files of a folder the test owns. Killed if still running when
// destroyed, with every process it started (its group, and whatever carries its environment
// marker: a browser's crash handler leaves the group).
class ChildProgram {
public:
    ChildProgram(std::string program, std::vector<std::string> arguments,
                 std::filesystem::path outputFolder);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit (up to seconds); its status, or none when it did not end in time.
    std::optional<int> wait(double seconds);
    void signal(int number);
    // Signals and waits for the end.
    void kill(int number);
    std::string output() const;
    std::string errors() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
    std::string marker_;
};

struct ProgramResult {
    int status = -1;  // the exit code, or -1 when it did not end normally in time
    std::string output;
    std::string errors;
};

// Runs a program (found on the PATH unless given as a path) to its end, its two outputs
// captured; killed after seconds.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         double seconds = 60);

}  // namespace lumetra::testing
