#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraStreamHealth.h"

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The palette entry a grade is drawn in: unknown textFaint, good live, warn warn, bad danger.
enum class HealthColor { textFaint, live, warn, danger };
HealthColor healthColor(CameraStreamHealth::Quality quality);
// UNKNOWN, GOOD, WARN, BAD.
std::string gradeLabel(CameraStreamHealth::Quality quality);

// "--" when absent, else the value rounded (halves away from zero) and " ms".
std::string formatMs(std::optional<double> milliseconds);

// The figures of the stream-health details pop-over.
namespace StreamHealthDetails {

struct Row {
    std::string label;
    std::string value;
    std::string tooltip;  // empty for none

    bool operator==(const Row&) const = default;
};

std::string droppedText(const CameraStreamHealth& health);
std::string decoderText(const CameraStreamHealth& health);
// The ten figures, the "Receiver busy" row while 3 or more frames a second are coalesced, and
// the phone's two rows when there is a battery report.
std::vector<Row> rows(const CameraStreamHealth& health,
                      const std::optional<CameraBatteryInfo>& battery);

}  // namespace StreamHealthDetails

}  // namespace lumetra
