#pragma once

#include "TestSupport/TempDir.h"

#include <sys/types.h>

#include <string>

struct sd_bus;

namespace lumetra::testing {

// A private message bus (dbus-daemon with the session policy, where any name may be owned), so
// that a test can speak for a system service.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    // A client connection, optionally owning a name; null on failure.
    sd_bus* connect(const char* name = nullptr) const;

private:
    TempDir folder_;
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace lumetra::testing
