#pragma once

#include "Platform/Text/UUID.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace lumetra {

// The decoded-byte budget that every animated image shares: each load reserves what it may
// decode before it starts and gives it back when its frames are dropped. The budget never
// refuses: an owner always gets at least 8 MiB, so reservations may add up to more than the
// total, and the load plans smaller or fewer frames instead. Thread safe.
class AnimatedImageBudget {
public:
    static constexpr std::int64_t sharedTotal = 402'653'184;  // 384 MiB
    static constexpr std::int64_t minimumGrant = 8'388'608;   // 8 MiB

    explicit AnimatedImageBudget(std::int64_t total) : total_(total) {}

    // The process-wide budget of sharedTotal, made on first use.
    static AnimatedImageBudget& shared();

    // Replaces the owner's reservation: what the others leave, up to requested, never less
    // than minimumGrant; returns the smaller of that and requested (at least 1).
    std::int64_t reserve(const UUID& owner, std::int64_t requested);
    void release(const UUID& owner);

    std::int64_t total() const { return total_; }
    // The owner's current reservation, 0 without one.
    std::int64_t reservation(const UUID& owner) const;

private:
    mutable std::mutex lock_;
    const std::int64_t total_;
    std::unordered_map<UUID, std::int64_t> reservations_;
};

}  // namespace lumetra
