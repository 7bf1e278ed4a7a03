/*
 * Turns a JSON battery report into a typed record. Only an identity and a finite level are
 * required, and parse gives up without them; other fields are checked one by one, and a bad one is
 * left unset or at its default without losing the report. Numbers pass through finiteNumber and
 * are then rounded and clamped.
 */
#include "CameraBookkeeping/BatteryTelemetry.h"

#include "CameraBookkeeping/AppVersion.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// A finite JSON number; booleans are not numbers here.
std::optional<double> finiteNumber(const nlohmann::json& report, const char* key) {
    const auto found = report.find(key);
    if (found == report.end() || !found->is_number() || found->is_boolean()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> stringValue(const nlohmann::json& report, const char* key) {
    const auto found = report.find(key);
    if (found == report.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Nearest, halves away from zero, then into [low, high].
std::int64_t roundedClamped(double value, std::int64_t low, std::int64_t high) {
    // The limits are compared as doubles before the cast, because casting a value outside the
    // integer's range is undefined. With limits 0 and 100, 87.5 gives 88 and 1e300 gives 100.
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(low)) {
        return low;
    }
    if (rounded >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::int64_t>(rounded);
}

// A missing or non-numeric value stays unset, but one out of range is clamped: a thermalStatus of
// 9 becomes 6.
std::optional<std::int64_t> optionalRounded(const nlohmann::json& report, const char* key,
                                            std::int64_t low, std::int64_t high) {
    const auto value = finiteNumber(report, key);
    return value ? std::optional(roundedClamped(*value, low, high)) : std::nullopt;
}

}  // namespace

std::optional<BatteryTelemetry> BatteryTelemetry::parse(const nlohmann::json& report,
                                                        const std::optional<std::string>& sender) {
    if (!report.is_object()) {
        return std::nullopt;
    }
    BatteryTelemetry telemetry;
    // A given sender wins over the identity in the report. An empty sender rejects the report
    // instead of falling back to that identity.
    if (sender) {
        telemetry.identity = *sender;
    } else if (auto identity = stringValue(report, "identity")) {
        telemetry.identity = std::move(*identity);
    } else {
        return std::nullopt;
    }
    if (telemetry.identity.empty()) {
        return std::nullopt;
    }
    const auto level = finiteNumber(report, "level");
    if (!level) {
        return std::nullopt;
    }
    telemetry.thermalStatus = optionalRounded(report, "thermalStatus", 0, 6);
    if (auto label = stringValue(report, "thermalLabel")) {
        auto trimmed = UnicodeText::trimmedWhitespace(*label);
        // A label of nothing but whitespace counts as absent.
        if (!trimmed.empty()) {
            telemetry.thermalLabel = std::move(trimmed);
        }
    }
    // Only this exact text is taken over; another value leaves the field at its initial state.
    if (stringValue(report, "app") == "android") {
        telemetry.app = "android";
    }
    if (auto version = stringValue(report, "appVersion");
        version && AppVersion::isValid(*version)) {
        telemetry.appVersion = std::move(*version);
    }
    telemetry.level = roundedClamped(*level, 0, 100);
    const auto charging = report.find("charging");
    // Only a JSON true counts as charging; a missing key, the number 1 or the text "true" gives
    // false.
    telemetry.charging =
        charging != report.end() && charging->is_boolean() && charging->get<bool>();
    telemetry.appBuild = optionalRounded(report, "appBuild", 0, 99'999'999);
    telemetry.sdk = optionalRounded(report, "sdk", 1, 99);
    return telemetry;
}

}  // namespace lumetra
