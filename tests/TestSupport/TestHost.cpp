// Marks the test programs as a test host before main runs, so every application location goes
// to a private folder (AppStorage), and so do the XDG folders that code and libraries read
// themselves (the settings file among them). The children the tests start inherit the mark.
#include "Persistence/AppStorage.h"

#include <cstdlib>
#include <string>

namespace {
const bool markedAsTestHost = [] {
    ::setenv(std::string(lumetra::AppStorage::testHostVariable).c_str(), "1", 0);
    // Before main, so before any thread that could read the environment.
    lumetra::AppStorage::prepareProcessEnvironment();
    return true;
}();
}  // namespace
