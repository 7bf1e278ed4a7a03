/*
 * Queues capture device events and signals them through an eventfd, so code that polls the
 * descriptor wakes up for them. Sending adds to the queue and raises the counter; reading resets
 * the counter and takes the whole queue.
 */
#pragma once

#include "Platform/Camera/CaptureDeviceEvents.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lumetra::testing {

// Hot-plug events a test sends: its descriptor turns readable on send.
class ScriptedCaptureDeviceEvents final : public CaptureDeviceEventSource {
public:
    ScriptedCaptureDeviceEvents() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ScriptedCaptureDeviceEvents() override { ::close(fd_); }
    int descriptor() const override { return fd_; }
    std::vector<CaptureDeviceEvent> readEvents() override {
        std::uint64_t value;
        // One read clears the counter however many sends raised it, and with none it returns at
        // once.
        [[maybe_unused]] auto got = ::read(fd_, &value, sizeof value);
        return std::exchange(pending_, {});
    }
    void send(CaptureDeviceEvent event) {
        pending_.push_back(std::move(event));
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
    }

private:
    int fd_;
    std::vector<CaptureDeviceEvent> pending_;
};

}  // namespace lumetra::testing
