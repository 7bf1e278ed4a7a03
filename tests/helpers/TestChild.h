#pragma once

#include <functional>
#include <string>

// Registers a mode of the lumetra_test_child program. A mode's file does, at namespace scope:
//   static const int registered = registerTestChildMode("name", &function);
// The function gets the program's argc and argv (argv[1] is the mode's name).
int registerTestChildMode(const std::string& name, std::function<int(int, char**)> mode);
