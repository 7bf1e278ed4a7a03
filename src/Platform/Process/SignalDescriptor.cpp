/*
 * Delivers chosen signals as numbers read from a signalfd. Block the signals before opening a
 * descriptor for them: an unblocked signal still takes its ordinary action instead of waiting to
 * be read. Each object owns its descriptor; a move leaves -1 behind, which the destructor and the
 * assignment skip.
 */
#include "Platform/Process/SignalDescriptor.h"

#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumetra {

namespace {
sigset_t maskOf(std::initializer_list<int> signals) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal : signals) {
        sigaddset(&mask, signal);
    }
    return mask;
}
}  // namespace

void SignalDescriptor::blockInCallingThread(std::initializer_list<int> signals) {
    const sigset_t mask = maskOf(signals);
    // SIG_BLOCK adds to the thread's mask, so signals blocked earlier stay blocked.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

std::string SignalDescriptor::name(int signal) {
    // Null for a number without an abbreviation, which then comes out as its digits.
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? abbreviation : std::to_string(signal);
}

std::expected<SignalDescriptor, int> SignalDescriptor::open(std::initializer_list<int> signals) {
    const sigset_t mask = maskOf(signals);
    const int fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return SignalDescriptor(fd);
}

SignalDescriptor::SignalDescriptor(SignalDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SignalDescriptor& SignalDescriptor::operator=(SignalDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SignalDescriptor::~SignalDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<int> SignalDescriptor::read() {
    signalfd_siginfo info{};
    // Takes one signal off the queue. With nothing pending the non-blocking read fails at once,
    // and that gives none.
    const ssize_t got = ::read(fd_, &info, sizeof info);
    if (got != static_cast<ssize_t>(sizeof info)) {
        return std::nullopt;
    }
    return static_cast<int>(info.ssi_signo);
}

}  // namespace lumetra
