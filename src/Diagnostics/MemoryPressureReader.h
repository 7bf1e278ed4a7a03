#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumetra {

// Memory pressure from the kernel's pressure stall information (/proc/pressure/memory). An
// event is a rise of the share of time some task stalled on memory over the last 10 s to
// `warningSomeAvg10` percent or more; it fires once until the share falls below half of that.
// Reads a small proc file: not on the main thread.
class MemoryPressureReader {
public:
    struct Sample {
        double someAvg10 = 0;
        double fullAvg10 = 0;
    };
    static constexpr double warningSomeAvg10 = 10;

    explicit MemoryPressureReader(std::filesystem::path path = "/proc/pressure/memory");

    static std::optional<Sample> parse(std::string_view text);
    std::optional<Sample> read() const;
    // True when this sample starts a new pressure event.
    bool isNewEvent(const Sample& sample);

private:
    std::filesystem::path path_;
    bool underPressure_ = false;
};

}  // namespace lumetra
