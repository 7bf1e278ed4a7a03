/*
 * Loads a file's bytes unchanged into a string, and cuts strings into lines at each line feed.
 */
#include "TestSupport/TextFiles.h"

#include "Platform/Files/FileSystem.h"

#include <sstream>

namespace lumetra::testing {

std::string readText(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but a final line feed adds none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace lumetra::testing
