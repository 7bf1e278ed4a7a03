#pragma once

#include "UI/Output/OutputTopology.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// Linux has no display number: a screen's identifier is a 32-bit FNV-1a hash of its EDID
// manufacturer, model and serial when it has a serial, else of its connector name. So a stored
// identifier survives relaunches, and a monitor keeps it on another connector.
namespace OutputDisplayIdentity {

// What the windowing system tells of one screen.
struct ScreenFacts {
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    // The connector or monitor name ("HDMI-1"); unique among the screens present.
    std::string connectorName;
};

std::uint32_t fnv1a(std::string_view bytes);

// The identifier of one screen alone.
DisplayID identifier(const ScreenFacts& screen);

// Identifiers of the screens present, in their order; two screens that would share one (two
// monitors of one model with the same serial) both fall back to their connector names.
std::vector<DisplayID> identifiers(const std::vector<ScreenFacts>& screens);

}  // namespace OutputDisplayIdentity

}  // namespace lumetra
