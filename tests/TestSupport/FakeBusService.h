#pragma once

#include "TestSupport/PrivateBus.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::testing {

// A service on a private bus, answering its object's calls on a thread of its own.
class FakeBusService {
public:
    struct Interface {
        const char* name;
        const sd_bus_vtable* vtable;
    };
    FakeBusService(const PrivateBus& bus, const char* name, const char* path, const char* interface,
                   const sd_bus_vtable* vtable, void* self);
    // One object with several interfaces.
    FakeBusService(const PrivateBus& bus, const char* name, const char* path,
                   std::initializer_list<Interface> interfaces, void* self);
    // Several objects, each at its path.
    struct Object {
        std::string path;
        Interface interface;
    };
    FakeBusService(const PrivateBus& bus, const char* name, const std::vector<Object>& objects,
                   void* self);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    bool ready() const { return thread_.joinable(); }

private:
    sd_bus* bus_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace lumetra::testing
