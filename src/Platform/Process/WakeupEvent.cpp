/*
 * Wraps an eventfd whose one use is to become readable and wake a poller. No method reads the
 * counter back, so it stays readable after signal. An object without a descriptor holds -1, and
 * signal and the destructor then do nothing.
 */
#include "Platform/Process/WakeupEvent.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lumetra {

WakeupEvent WakeupEvent::make() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd >= 0 ? WakeupEvent(fd, 0) : WakeupEvent(-1, errno);
}

WakeupEvent WakeupEvent::refused(int error) {
    return WakeupEvent(-1, error);
}

WakeupEvent::WakeupEvent(WakeupEvent&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

WakeupEvent& WakeupEvent::operator=(WakeupEvent&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

WakeupEvent::~WakeupEvent() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeupEvent::signal() const {
    if (fd_ >= 0) {
        // An eventfd takes writes of eight bytes and adds the value to its counter, so repeated
        // signals add up harmlessly.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
    }
}

}  // namespace lumetra
