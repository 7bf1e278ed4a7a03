#pragma once

#include "Diagnostics/ThermalState.h"

#include <filesystem>
#include <optional>

namespace lumetra {

// The thermal state from the kernel's thermal zones: the worst zone's temperature against its
// own trip points. A zone at or past its "hot" trip, or within 5 °C of "critical", is critical;
// at or past "passive" (else 15 °C under "critical", or 10 °C under "hot")
// serious; up to 10 °C under that, fair.
// Zones without trip points use 80, 90 and 100 °C. Reads small sysfs files: not on the main
// thread.
class ThermalStateReader {
public:
    explicit ThermalStateReader(std::filesystem::path root = "/sys/class/thermal");

    ThermalState read() const;

    struct Trips {
        std::optional<double> passive;
        std::optional<double> hot;
        std::optional<double> critical;
    };
    static ThermalState classify(double celsius, const Trips& trips);

private:
    std::filesystem::path root_;
};

}  // namespace lumetra
