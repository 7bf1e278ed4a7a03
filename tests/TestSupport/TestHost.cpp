// Marks the test programs as a test host before main runs, so every application location goes
// to a private folder (AppStorage); the children the tests start inherit the mark.
#include "AppStorage.h"

#include <cstdlib>
#include <string>

namespace {
const bool markedAsTestHost = [] {
    ::setenv(std::string(lumetra::AppStorage::testHostVariable).c_str(), "1", 0);
    return true;
}();
}  // namespace
