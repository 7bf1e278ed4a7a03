/*
 * Starts a dbus-daemon on a socket in a temporary folder and opens client connections to it. The
 * constructor polls with connect until a client gets in or five seconds pass, and ready_ stays
 * false in the latter case.
 */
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
    // The socket file appears before the daemon listens on it: ready once a client gets in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pid_ > 0 && !ready_ && std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(socket)) {
            if (sd_bus* probe = connect()) {
                sd_bus_flush_close_unref(probe);
                ready_ = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

PrivateBus::~PrivateBus() {
    // The daemon is ended and waited for here, before the members go, so its socket folder
    // outlives it.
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
        // This call returns null, so it both releases the half-opened connection and gives the
        // failure result.
        return sd_bus_flush_close_unref(bus);
    }
    return bus;
}

}  // namespace lumetra::testing
