#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A plain POSIX TCP client for tests that talk to our listeners byte by byte. Every wait has a
// time limit, so a silent server fails the test instead of hanging it.
class RawSocket {
public:
    // Connects to host:port (IPv4 or IPv6 text), from bindHost when given (127.0.0.x picks the
    // source address). Empty when the connection is refused.
    static std::optional<RawSocket> connect(const std::string& host, std::uint16_t port,
                                            const std::string& bindHost = {});
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket();

    bool sendAll(const void* data, std::size_t size);
    bool sendAll(const std::string& text) { return sendAll(text.data(), text.size()); }
    bool sendAll(const std::vector<std::uint8_t>& bytes) {
        return sendAll(bytes.data(), bytes.size());
    }
    // Up to maximum bytes; empty at end of stream or after the time limit (see timedOut).
    std::vector<std::uint8_t> receiveSome(std::size_t maximum = 65536, double seconds = 5);
    // Everything until the peer closes (or the time limit); closed tells which.
    std::string receiveUntilClosed(double seconds = 5, bool* closed = nullptr);
    // Reads until the text holds at least count bytes or the time limit.
    std::string receiveExactly(std::size_t count, double seconds = 5);
    void shutdownWrite();
    bool timedOut() const { return timedOut_; }
    int fd() const { return fd_; }

private:
    explicit RawSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool timedOut_ = false;
};

// Sends one UDP datagram to host:port, from bindHost when given.
bool sendDatagram(const std::string& host, std::uint16_t port,
                  const std::vector<std::uint8_t>& bytes, const std::string& bindHost = {});

// Values handed over from other threads, waited for with a time limit.
template <typename T>
class Inbox {
public:
    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    // Waits until at least count items arrived; false after the time limit.
    bool waitFor(std::size_t count, double seconds = 5) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return items_.size() >= count; });
    }
    std::vector<T> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

}  // namespace lumetra::testing
