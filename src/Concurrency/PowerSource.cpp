/*
 * Turns the supply folders under a root into plain strings, derives from them whether the machine
 * runs on battery, and reports changes. The timer on the main queue calls poll, which reads
 * through the background runner and posts the result back to apply, where the cached state and the
 * signature are replaced. The constructor polls once by itself, so the state is filled without
 * start; start adds the handler and the repeating reads.
 */
#include "Concurrency/PowerSource.h"

#include "Platform/Files/FileSystem.h"

#include <algorithm>
#include <vector>

namespace lumetra {

namespace {

struct Supply {
    std::string name, type, scope, online, status;
};

// An attribute that cannot be read becomes an empty string, and a root that cannot be opened gives
// an empty list, which onBattery answers with false.
std::vector<Supply> readSupplies(const std::filesystem::path& root) {
    std::vector<Supply> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const auto& folder = entry.path();
        supplies.push_back({folder.filename().string(), readFirstLine(folder / "type").value_or(""),
                            readFirstLine(folder / "scope").value_or(""),
                            readFirstLine(folder / "online").value_or(""),
                            readFirstLine(folder / "status").value_or("")});
    }
    // Directory order is unspecified; sorting by name keeps the signature equal between two reads
    // of unchanged supplies.
    std::sort(supplies.begin(), supplies.end(),
              [](const Supply& a, const Supply& b) { return a.name < b.name; });
    return supplies;
}

bool onBattery(const std::vector<Supply>& supplies) {
    bool externalPower = false;
    bool discharging = false;
    for (const auto& supply : supplies) {
        if (supply.scope == "Device") {
            continue;  // a peripheral's own battery
        }
        // The prefix test also accepts longer types such as "USB_PD".
        if ((supply.type == "Mains" || supply.type.rfind("USB", 0) == 0) && supply.online == "1") {
            externalPower = true;
        }
        if (supply.type == "Battery" && supply.status == "Discharging") {
            discharging = true;
        }
    }
    // External power wins: a mains supply with online "1" next to a battery that is "Discharging"
    // gives false.
    return !externalPower && discharging;
}

}  // namespace

SysfsPowerSource::SysfsPowerSource(std::filesystem::path root, std::shared_ptr<MainQueue> queue,
                                   BackgroundRunner runInBackground)
    : root_(std::move(root)),
      queue_(queue ? std::move(queue) : MainQueue::sharedPointer()),
      runInBackground_(std::move(runInBackground)) {
    if (!runInBackground_) {
        readerQueue_ = std::make_unique<SerialQueue>("lumetra.power-source");
        // The raw pointer stays valid because the queue and this runner belong to the same object.
        runInBackground_ = [reader = readerQueue_.get()](std::function<void()> task) {
            reader->async(std::move(task));
        };
    }
    poll();
}

SysfsPowerSource::~SysfsPowerSource() {
    stop();
}

bool SysfsPowerSource::readOnBattery(const std::filesystem::path& root) {
    return onBattery(readSupplies(root));
}

SysfsPowerSource::Reading SysfsPowerSource::read(const std::filesystem::path& root) {
    Reading reading;
    const auto supplies = readSupplies(root);
    for (const auto& supply : supplies) {
        reading.signature += supply.name + ":" + supply.type + ":" + supply.scope + ":" +
                             supply.online + ":" + supply.status + ";";
    }
    reading.onBattery = onBattery(supplies);
    return reading;
}

void SysfsPowerSource::poll() {
    // The background part works on copies of root and queue and touches no member. `this` is used
    // only on the main queue, after the lifetime check.
    std::weak_ptr<int> alive = lifetime_;
    runInBackground_([this, alive, root = root_, queue = queue_] {
        Reading reading = read(root);
        queue->post([this, alive, reading = std::move(reading)] {
            if (!alive.expired()) {
                apply(reading);
            }
        });
    });
}

void SysfsPowerSource::apply(const Reading& reading) {
    onBattery_ = reading.onBattery;
    // The first reading only sets the baseline. Later, a difference in any field counts, so a
    // battery going from "Charging" to "Full" calls the handler although onBattery_ stays the
    // same.
    const bool changed = haveReading_ && reading.signature != lastSignature_;
    haveReading_ = true;
    lastSignature_ = reading.signature;
    if (changed && timer_.isActive() && handler_) {
        auto handler = handler_;  // the handler may stop or restart this source
        handler();
    }
}

void SysfsPowerSource::start(std::function<void()> onChange) {
    // A second start keeps the first handler; the new one is dropped.
    if (timer_.isActive()) {
        return;
    }
    handler_ = std::move(onChange);
    timer_ = queue_->scheduleRepeating(kPollInterval, [this] { poll(); });
}

void SysfsPowerSource::stop() {
    timer_.cancel();
    handler_ = nullptr;
}

}  // namespace lumetra
