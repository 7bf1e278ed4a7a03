#include "TestSupport/TempDir.h"

#include "TestSupport/LeftoverProcesses.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace lumetra::testing {

TempDir::TempDir() {
    // Named after the run, whose last check lists what a killed test left.
    std::string pattern = (std::filesystem::temp_directory_path() /
                           (tempFolderPrefix(testRunMarker()) + std::to_string(::getpid()) +
                            "-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // A test may have made a folder read-only; give write access back before removing.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

}  // namespace lumetra::testing
