// "app-storage <file>": writes where AppStorage puts things, one per line: under tests, the
// private folder, then the data, application data, logs and recordings folders and the settings
// file; then exits normally.
#include "TestChild.h"

#include "Persistence/AppStorage.h"

#include <fstream>

namespace {

int appStorage(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    using lumetra::AppStorage;
    std::ofstream out(argv[2]);
    out << (AppStorage::isRunningUnderTests() ? AppStorage::testSandboxRoot().string() : "-")
        << '\n'
        << AppStorage::applicationSupportDirectory().string() << '\n'
        << AppStorage::lumetraDirectory().string() << '\n'
        << AppStorage::directory("Logs").string() << '\n'
        << AppStorage::moviesDirectory("Lumetra").string() << '\n'
        << AppStorage::userDefaultsFile().string() << '\n';
    return out ? 0 : 3;
}

const int registered = registerTestChildMode("app-storage", appStorage);

}  // namespace
