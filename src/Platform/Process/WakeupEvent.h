#pragma once

namespace lumetra {

// An eventfd that a thread blocked in poll watches, so that another thread can tell it to stop.
// signal may be called from any thread.
class WakeupEvent {
public:
    // A new descriptor; not valid when the system refused one (error() says why).
    static WakeupEvent make();
    // Never valid: how a test plays a refused descriptor.
    static WakeupEvent refused(int error);

    WakeupEvent(WakeupEvent&& other) noexcept;
    WakeupEvent& operator=(WakeupEvent&& other) noexcept;
    WakeupEvent(const WakeupEvent&) = delete;
    WakeupEvent& operator=(const WakeupEvent&) = delete;
    ~WakeupEvent();

    bool valid() const { return fd_ >= 0; }
    // For poll's POLLIN; -1 when not valid.
    int fd() const { return fd_; }
    // errno of the refusal; 0 when valid.
    int error() const { return error_; }
    // Makes fd() readable for good.
    void signal() const;

private:
    WakeupEvent(int fd, int error) : fd_(fd), error_(error) {}

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace lumetra
