#pragma once

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

namespace lumetra {

// The first line of a sysfs attribute without its trailing spaces and line end; none when the
// file cannot be read. Any thread.
std::optional<std::string> readSysfsAttribute(const std::filesystem::path& path);

// The attribute as a whole number in the given base; none unless all of it is the number.
template <typename T>
std::optional<T> readSysfsNumber(const std::filesystem::path& path, int base = 10) {
    auto text = readSysfsAttribute(path);
    if (!text) {
        return std::nullopt;
    }
    T value{};
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, base);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace lumetra
