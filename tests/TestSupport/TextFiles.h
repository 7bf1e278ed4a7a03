#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::testing {

// A whole file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace lumetra::testing
