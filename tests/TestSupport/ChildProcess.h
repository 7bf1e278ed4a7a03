#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace lumetra::testing {

// The path of the test helper program (tests/helpers), built beside the tests.
std::string testChildPath();

// Starts a program with arguments; returns its pid (or -1).
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments);
// Waits for a child to end; returns its wait status.
int waitProcess(pid_t pid);

}  // namespace lumetra::testing
