/*
 * Turns the files of the thermal zones under root_ into one ThermalState. read() walks the zone
 * directories, gathers a zone's trip points into a Trips and lets classify() judge its temperature
 * against them. The worst verdict wins, so one hot zone outweighs many cool ones. Nothing is kept
 * between calls, and a zone without a readable temperature is passed over, down to nominal when
 * none has one.
 */
#include "Diagnostics/ThermalStateReader.h"

#include "Platform/Files/FileSystem.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumetra {

namespace {

std::optional<double> millidegrees(const std::filesystem::path& path) {
    auto line = readFirstLine(path);
    if (!line) {
        return std::nullopt;
    }
    // std::stod throws on text that is no number, which ends as nullopt just like an unreadable
    // line; "45500" gives 45.5.
    try {
        return std::stod(*line) / 1000.0;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

ThermalStateReader::ThermalStateReader(std::filesystem::path root) : root_(std::move(root)) {}

ThermalState ThermalStateReader::classify(double celsius, const Trips& trips) {
    double criticalAt = 100;
    // A missing trip counts as infinity, so std::min takes the other one. With passive 85 and
    // critical 105 alone, criticalAt is 100 and seriousAt 85, so 75 is fair and 74 nominal.
    if (trips.hot || trips.critical) {
        criticalAt = std::min(trips.hot.value_or(INFINITY), trips.critical.value_or(INFINITY) - 5);
    }
    double seriousAt = trips.passive    ? *trips.passive
                       : trips.critical ? *trips.critical - 15
                       : trips.hot      ? *trips.hot - 10
                                        : 90;
    if (celsius >= criticalAt) {
        return ThermalState::critical;
    }
    if (celsius >= seriousAt) {
        return ThermalState::serious;
    }
    if (celsius >= seriousAt - 10) {
        return ThermalState::fair;
    }
    return ThermalState::nominal;
}

ThermalState ThermalStateReader::read() const {
    ThermalState worst = ThermalState::nominal;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("thermal_zone", 0) != 0) {
            continue;
        }
        auto temperature = millidegrees(entry.path() / "temp");
        if (!temperature) {
            continue;
        }
        Trips trips;
        for (int i = 0; i < 16; ++i) {
            auto type = readFirstLine(entry.path() / ("trip_point_" + std::to_string(i) + "_type"));
            if (!type) {
                break;
            }
            auto at = millidegrees(entry.path() / ("trip_point_" + std::to_string(i) + "_temp"));
            // A trip at zero or below is ignored; taken as a limit, it would put a zone at any
            // normal temperature past it.
            if (!at || *at <= 0) {
                continue;
            }
            // Several trips of one type leave the lowest, the first to be reached as the zone
            // heats up.
            auto lowest = [&](std::optional<double>& slot) {
                slot = slot ? std::min(*slot, *at) : *at;
            };
            if (*type == "passive") {
                lowest(trips.passive);
            } else if (*type == "hot") {
                lowest(trips.hot);
            } else if (*type == "critical") {
                lowest(trips.critical);
            }
        }
        worst = std::max(worst, classify(*temperature, trips));
    }
    return worst;
}

}  // namespace lumetra
