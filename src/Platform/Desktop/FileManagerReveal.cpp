#include "Platform/Desktop/FileManagerReveal.h"

#include "Platform/Desktop/SystemBus.h"

#include <systemd/sd-bus.h>

namespace lumetra {

bool showItemInFileManager(const std::string& uri,
                           const std::optional<std::string>& sessionBusAddress) {
    sd_bus* bus = nullptr;
    if (openSessionBus(sessionBusAddress, &bus) < 0) {
        return false;
    }
    sd_bus_set_method_call_timeout(bus, 2000000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result = sd_bus_call_method(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", &error, nullptr, "ass", 1, uri.c_str(), "");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

}  // namespace lumetra
