/*
 * Turns paths into file URIs and asks the desktop's file manager, over a private session-bus
 * connection opened for the one call, to show them. Callers build the strings with fileURI and
 * hand them to showItems, which sends them as given. The functions share no state, and a failure
 * at any step comes back as false.
 */
#include "Platform/Desktop/FileManagerReveal.h"

#include "Platform/Desktop/SystemBus.h"
#include "Platform/Runtime/Log.h"

#include <systemd/sd-bus.h>

#include <cstdio>

namespace lumetra {

std::string FileManagerReveal::fileURI(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri.push_back(char(c));
        } else {
            // A percent sign, two hex digits and the terminating zero fill the four bytes exactly.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

bool FileManagerReveal::showItems(const std::vector<std::string>& uris,
                                  const std::optional<std::string>& sessionBusAddress) {
    sd_bus* bus = nullptr;
    if (openSessionBus(sessionBusAddress, &bus) < 0) {
        return false;
    }
    sd_bus_set_method_call_timeout(bus, 5'000'000);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    bool shown = false;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                       "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems") >= 0 &&
        sd_bus_message_open_container(call, 'a', "s") >= 0) {
        bool filled = true;
        for (const auto& uri : uris) {
            // After one failed append the rest are skipped and the call is not sent, so a partial
            // list does not go out.
            filled = filled && sd_bus_message_append_basic(call, 's', uri.c_str()) >= 0;
        }
        if (filled && sd_bus_message_close_container(call) >= 0 &&
            sd_bus_message_append(call, "s", "") >= 0) {
            shown = sd_bus_call(bus, call, 0, &error, &reply) >= 0;
            if (!shown) {
                Log::recording.info("[Reveal] no file manager answered: {}",
                                    error.message ? error.message : "unknown error");
            }
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return shown;
}

}  // namespace lumetra
