/*
 * Reads one line of a text file and trims its end; an empty file gives an empty string, not an
 * empty optional.
 */
#include "Platform/Camera/SysfsAttribute.h"

#include <fstream>

namespace lumetra {

std::optional<std::string> readSysfsAttribute(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    std::getline(file, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace lumetra
