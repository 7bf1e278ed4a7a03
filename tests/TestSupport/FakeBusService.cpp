/*
 * Puts objects with their method tables on a private bus and serves them from one thread. The
 * shorter constructors all lead to the one taking a list of objects. There a failed step returns
 * before the thread starts, which is what makes ready() false. Every handler gets the same self
 * pointer, which must outlive the service.
 */
#include "TestSupport/FakeBusService.h"

namespace lumetra::testing {

FakeBusService::FakeBusService(const PrivateBus& bus, const char* name, const char* path,
                               const char* interface, const sd_bus_vtable* vtable, void* self)
    : FakeBusService(bus, name, path, {{interface, vtable}}, self) {}

namespace {
std::vector<FakeBusService::Object> atOnePath(
    const char* path, std::initializer_list<FakeBusService::Interface> all) {
    std::vector<FakeBusService::Object> objects;
    for (const auto& interface : all) {
        objects.push_back({path, interface});
    }
    return objects;
}
}  // namespace

FakeBusService::FakeBusService(const PrivateBus& bus, const char* name, const char* path,
                               std::initializer_list<Interface> interfaces, void* self)
    : FakeBusService(bus, name, atOnePath(path, interfaces), self) {}

FakeBusService::FakeBusService(const PrivateBus& bus, const char* name,
                               const std::vector<Object>& objects, void* self)
    : bus_(bus.connect()) {
    if (bus_ == nullptr) {
        return;
    }
    for (const auto& object : objects) {
        if (sd_bus_add_object_vtable(bus_, nullptr, object.path.c_str(), object.interface.name,
                                     object.interface.vtable, self) < 0) {
            return;
        }
    }
    // The name last: a client that sees it appear finds the objects in place.
    if (sd_bus_request_name(bus_, name, 0) < 0) {
        return;
    }
    thread_ = std::thread([this] {
        // Handles all that is queued, then sleeps until traffic or for 20,000 microseconds, so
        // stop_ is noticed within about 20 ms when idle.
        while (!stop_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            sd_bus_wait(bus_, 20'000);
        }
    });
}

// The thread is joined before the connection closes, since it uses bus_ until it ends.
FakeBusService::~FakeBusService() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    sd_bus_flush_close_unref(bus_);
}

}  // namespace lumetra::testing
