#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumetra {

// The machine's class, decided once at launch from its memory and processor name.
struct HardwareProfile {
    enum class Tier { base, standard, pro };

    // Installed memory in gigabytes; 0 when the system does not report it.
    std::int64_t memoryGB = 0;
    // The processor's marketing name, words separated by spaces.
    std::string chip;
    Tier tier = Tier::standard;

    // The tier rules. (The rule is the design's `tier(memoryGB:chip:)`; C++ cannot give a member
    // function the name of the field.)
    static Tier tierFor(std::int64_t memoryGB, std::string_view chip);
    static std::string_view tierName(Tier tier);

    // "standard (16 GB, AMD Ryzen 7 5800X 8-Core Processor)".
    std::string summary() const;

    // From /proc/meminfo (MemTotal, rounded to whole GiB) and /proc/cpuinfo (the first
    // "model name"). Reads two small files; call once at launch.
    static HardwareProfile current(const std::filesystem::path& meminfo = "/proc/meminfo",
                                   const std::filesystem::path& cpuinfo = "/proc/cpuinfo");
    static std::int64_t memoryGBFromMeminfo(std::string_view text);
    static std::string chipFromCpuinfo(std::string_view text);
};

}  // namespace lumetra
