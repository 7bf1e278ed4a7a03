#pragma once

#include <mutex>
#include <optional>
#include <vector>

namespace lumetra {

// The latest capture-to-arrival latencies in milliseconds, a ring of `capacity`. Thread safe.
class CaptureLatencyMeter {
public:
    struct Summary {
        double p50Ms = 0;
        double p95Ms = 0;
        std::size_t count = 0;

        bool operator==(const Summary&) const = default;
    };

    explicit CaptureLatencyMeter(std::size_t capacity = 120) : capacity_(capacity) {
        ring_.reserve(capacity);
    }

    void reset() {
        std::lock_guard guard(lock_);
        ring_.clear();
        next_ = 0;
    }

    // Both times in seconds of the monotonic clock; a negative or non-finite latency is dropped.
    void record(double capturedAt, double receivedAt);

    std::vector<double> samples() const {
        std::lock_guard guard(lock_);
        return ring_;
    }
    std::size_t capacity() const { return capacity_; }

    // Nearest-rank median and 95th percentile of the ring; none while it is empty. Any thread;
    // the lock is held only for the copy.
    std::optional<Summary> summary() const;

    // Nearest rank over an ascending list; 0 for an empty one.
    static double percentile(const std::vector<double>& ascending, double fraction);

private:
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::vector<double> ring_;
    std::size_t next_ = 0;
};

}  // namespace lumetra
