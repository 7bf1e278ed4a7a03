#include "TestSupport/FakeBusService.h"

namespace lumetra::testing {

FakeBusService::FakeBusService(const PrivateBus& bus, const char* name, const char* path,
                               const char* interface, const sd_bus_vtable* vtable, void* self)
    : bus_(bus.connect(name)) {
    if (bus_ == nullptr ||
        sd_bus_add_object_vtable(bus_, nullptr, path, interface, vtable, self) < 0) {
        return;
    }
    thread_ = std::thread([this] {
        while (!stop_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            sd_bus_wait(bus_, 20'000);
        }
    });
}

FakeBusService::~FakeBusService() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    sd_bus_flush_close_unref(bus_);
}

}  // namespace lumetra::testing
