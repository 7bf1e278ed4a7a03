#pragma once

#include "Platform/Process/ProcessSpawner.h"

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// The path of the test helper program (tests/helpers), built beside the tests.
std::string testChildPath();

// Starts a program with arguments; returns its pid (or -1).
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments);
// Starts a program with arguments and exactly the given environment ("NAME=value" entries),
// its standard output and error going to outputFile when one is named. Returns its pid (or -1).
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& outputFile);
// Every child a test starts, started this way: ProcessSpawner's, and killed by the kernel when
// the thread that started it ends (the test program's death included). Its pid, or -1.
pid_t spawnTestChild(const std::string& program, const std::vector<std::string>& arguments,
                     ProcessSpawner::Options options);
// The program's path on the PATH; a name with a slash, or one not found, as it stands.
std::string findOnPath(const std::string& name);
// The process's environment without the named variables, for a child's.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);
// The environment of the application run as a user would, in a home and a temporary folder
// of its own under folder (made here), on Qt's offscreen platform, not a test host.
std::vector<std::string> privateApplicationEnvironment(const std::string& folder);
// The same environment, in which the application starts its own media server on its fixed ports.
std::vector<std::string> withoutOutsideServer(std::vector<std::string> environment);
// Waits for a child to end; returns its wait status.
int waitProcess(pid_t pid);
// Waits at most seconds; a child still running then is killed and gives none.
std::optional<int> waitProcessFor(pid_t pid, double seconds);
// (A program run to its end with its outputs captured: runProgram, in ChildProgram.h.)

}  // namespace lumetra::testing
