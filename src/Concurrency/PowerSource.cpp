#include "Concurrency/PowerSource.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace lumetra {

namespace {

std::string readValue(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

struct Supply {
    std::string name, type, online, status;
};

std::vector<Supply> readSupplies(const std::filesystem::path& root) {
    std::vector<Supply> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const auto& folder = entry.path();
        supplies.push_back({folder.filename().string(), readValue(folder / "type"),
                            readValue(folder / "online"), readValue(folder / "status")});
    }
    std::sort(supplies.begin(), supplies.end(),
              [](const Supply& a, const Supply& b) { return a.name < b.name; });
    return supplies;
}

}  // namespace

IOKitPowerSource::IOKitPowerSource(std::filesystem::path root, MainQueue* queue)
    : root_(std::move(root)), queue_(queue != nullptr ? queue : &MainQueue::shared()) {}

IOKitPowerSource::~IOKitPowerSource() { stop(); }

bool IOKitPowerSource::readOnBattery(const std::filesystem::path& root) {
    bool externalPower = false;
    bool discharging = false;
    for (const auto& supply : readSupplies(root)) {
        if ((supply.type == "Mains" || supply.type.rfind("USB", 0) == 0) && supply.online == "1") {
            externalPower = true;
        }
        if (supply.type == "Battery" && supply.status == "Discharging") {
            discharging = true;
        }
    }
    return !externalPower && discharging;
}

std::string IOKitPowerSource::readSignature(const std::filesystem::path& root) {
    std::string signature;
    for (const auto& supply : readSupplies(root)) {
        signature += supply.name + ":" + supply.type + ":" + supply.online + ":" + supply.status + ";";
    }
    return signature;
}

bool IOKitPowerSource::isOnBattery() const { return readOnBattery(root_); }

void IOKitPowerSource::start(std::function<void()> onChange) {
    if (timer_.isActive()) {
        return;
    }
    handler_ = std::move(onChange);
    lastSignature_ = readSignature(root_);
    timer_ = queue_->scheduleRepeating(kPollInterval, [this] {
        std::string signature = readSignature(root_);
        if (signature == lastSignature_) {
            return;
        }
        lastSignature_ = std::move(signature);
        if (handler_) {
            handler_();
        }
    });
}

void IOKitPowerSource::stop() {
    timer_.cancel();
    handler_ = nullptr;
}

}  // namespace lumetra
