#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct sd_bus;

namespace lumetra {

// Low Power Mode on Linux: power-profiles-daemon's active profile is "power-saver". Follows the
// daemon's PropertiesChanged and its coming and going on the system bus (or a private bus at
// the given address) on a thread of its own; off while the daemon is absent.
class PowerProfilesMonitor {
public:
    static constexpr const char* serviceName = "net.hadess.PowerProfiles";
    static constexpr const char* objectPath = "/net/hadess/PowerProfiles";

    explicit PowerProfilesMonitor(std::optional<std::string> busAddress = std::nullopt);
    ~PowerProfilesMonitor();
    PowerProfilesMonitor(const PowerProfilesMonitor&) = delete;
    PowerProfilesMonitor& operator=(const PowerProfilesMonitor&) = delete;

    // Starts following; onChange runs on the monitor's thread after each change of
    // isPowerSaver. A second call does nothing.
    void start(std::function<void()> onChange);
    // Any thread.
    bool isPowerSaver() const { return powerSaver_.load(); }

private:
    void run();

    std::optional<std::string> busAddress_;
    std::function<void()> onChange_;
    std::atomic<bool> powerSaver_{false};
    std::atomic<bool> stop_{false};
    bool dirty_ = true;  // the monitor's thread only
    std::thread thread_;
};

}  // namespace lumetra
