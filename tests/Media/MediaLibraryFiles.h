#pragma once

#include "Media/MediaItem.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumetra::testing {

// Small files for the media library's tests, and the paths of a list of items.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> paths(const std::vector<MediaItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.relativePath);
    }
    return result;
}

}  // namespace lumetra::testing
