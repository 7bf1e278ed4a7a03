#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>

namespace lumetra {

// Signals read as data from a descriptor (signalfd) instead of by a handler. The signals must
// be blocked in every thread first: block them at the top of main, before any thread exists,
// so that every thread inherits the mask. Children must not inherit it (see ProcessSpawner).
class SignalDescriptor {
public:
    // Blocks the signals in the calling thread (and the threads it starts later).
    static void blockInCallingThread(std::initializer_list<int> signals);
    // The signal's name without "SIG": "TERM", "INT".
    static std::string name(int signal);

    // A non-blocking, close-on-exec descriptor delivering the signals; errno on failure.
    static std::expected<SignalDescriptor, int> open(std::initializer_list<int> signals);

    SignalDescriptor(SignalDescriptor&& other) noexcept;
    SignalDescriptor& operator=(SignalDescriptor&& other) noexcept;
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;
    ~SignalDescriptor();

    int fd() const { return fd_; }
    // The next pending signal's number, or none when none is pending.
    std::optional<int> read();

private:
    explicit SignalDescriptor(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace lumetra
