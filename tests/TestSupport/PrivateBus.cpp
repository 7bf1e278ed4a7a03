#include "TestSupport/PrivateBus.h"

#include "TestSupport/ChildProcess.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace lumetra::testing {

PrivateBus::PrivateBus() {
    const auto socket = folder_ / "bus";
    address_ = "unix:path=" + socket.string();
    pid_ = spawnProcess("/usr/bin/dbus-daemon",
                        {"--session", "--nofork", "--nopidfile", "--address=" + address_});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pid_ > 0 && !std::filesystem::exists(socket) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready_ = pid_ > 0 && std::filesystem::exists(socket);
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitProcess(pid_);
    }
}

sd_bus* PrivateBus::connect(const char* name) const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return nullptr;
    }
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0 || (name && sd_bus_request_name(bus, name, 0) < 0)) {
        return sd_bus_flush_close_unref(bus);
    }
    return bus;
}

}  // namespace lumetra::testing
