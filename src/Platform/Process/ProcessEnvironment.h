#pragma once

#include <map>
#include <string>

namespace lumetra {

// The process's environment as name to value; an entry without "=" is left out.
std::map<std::string, std::string> processEnvironment();

}  // namespace lumetra
