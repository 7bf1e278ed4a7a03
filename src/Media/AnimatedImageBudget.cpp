/*
 * Books decoded bytes per owner in one map behind a mutex and works out each grant from what the
 * other owners hold.
 */
#include "Media/AnimatedImageBudget.h"

#include <algorithm>

namespace lumetra {

AnimatedImageBudget& AnimatedImageBudget::shared() {
    // Never destroyed: visualizers may release into it while the process ends.
    static auto* budget = new AnimatedImageBudget(sharedTotal);
    return *budget;
}

std::int64_t AnimatedImageBudget::reserve(const UUID& owner, std::int64_t requested) {
    std::lock_guard guard(lock_);
    // The owner's old entry goes first, so a repeated request does not compete with itself.
    reservations_.erase(owner);
    std::int64_t used = 0;
    for (const auto& [other, bytes] : reservations_) {
        used += bytes;
    }
    // With 380 of 384 MiB held by others, a request for 50 MiB gets 8, not the 4 left; the floor
    // also covers a negative remainder.
    const std::int64_t granted = std::max(std::min(total_ - used, requested), minimumGrant);
    reservations_[owner] = granted;
    return std::min(granted, std::max<std::int64_t>(requested, 1));
}

void AnimatedImageBudget::release(const UUID& owner) {
    std::lock_guard guard(lock_);
    reservations_.erase(owner);
}

std::int64_t AnimatedImageBudget::reservation(const UUID& owner) const {
    std::lock_guard guard(lock_);
    const auto found = reservations_.find(owner);
    return found == reservations_.end() ? 0 : found->second;
}

}  // namespace lumetra
