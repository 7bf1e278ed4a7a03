#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// A phone's "battery" report, validated and normalised, or refused as a whole. Pure.
struct BatteryTelemetry {
    std::string identity;
    std::int64_t level = 0;
    bool charging = false;
    std::optional<std::int64_t> thermalStatus;
    std::optional<std::string> thermalLabel;
    std::optional<std::string> app;
    std::optional<std::string> appVersion;
    std::optional<std::int64_t> appBuild;
    std::optional<std::int64_t> sdk;

    // report: the action's JSON object; sender: the participant that sent it, which wins over
    // the report's own "identity". None when the identity or "level" is missing or unusable.
    static std::optional<BatteryTelemetry> parse(const nlohmann::json& report,
                                                 const std::optional<std::string>& sender);

    bool operator==(const BatteryTelemetry&) const = default;
};

}  // namespace lumetra
