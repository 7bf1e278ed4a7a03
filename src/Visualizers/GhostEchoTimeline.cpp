/*
 * Keeps the list of live ghosts and decides when a new one is captured and into which pool slot.
 * For a frame the caller runs advance(), then captureSlot(), and calls captured() once the slot's
 * texture has been written. records() and textureSlots() then describe the same age-sorted ghosts,
 * so index i means the same ghost in both.
 */
#include "Visualizers/GhostEchoTimeline.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

// The reserve leaves room for a full pool, so later captures do not allocate.
void GhostEchoTimeline::restart(int poolSize) {
    ghosts_.clear();
    ghosts_.reserve(capacity);
    captureTimer_ = 0;
    lastFrameTime_ = 0;
    nextHueIndex_ = 0;
    poolSize_ = std::max(poolSize, 0);
}

double GhostEchoTimeline::advance(double frameTime, const Settings& s) {
    double dt = 1.0 / 60.0;
    if (lastFrameTime_ > 0) {
        double step = frameTime - lastFrameTime_;
        // Time running backwards, or a time that is not a number, does not age the ghosts.
        dt = step > 0 ? std::min(step, 0.5) : 0;
    }
    // Stored even when time ran backwards, so the next step is measured from the new time.
    lastFrameTime_ = frameTime;
    for (Ghost& ghost : ghosts_) {
        ghost.age += dt;
        ghost.offset[0] += float(dt * s.driftX);
        ghost.offset[1] += float(dt * s.driftY);
        // Worked out from the age, not accumulated, so a new shrink rate acts on live ghosts at
        // once. At 0.06 a ghost 4.5 s old has scale 0.73.
        ghost.scale = std::max(float(1 - s.shrinkRate * ghost.age), 0.05f);
    }
    std::erase_if(ghosts_, [&](const Ghost& ghost) { return ghost.age > s.ghostLifetime; });
    captureTimer_ += dt;
    return dt;
}

std::optional<int> GhostEchoTimeline::captureSlot(const Settings& s) {
    // Written as a negated comparison so that a timer or interval that is not a number captures
    // nothing.
    if (!(captureTimer_ >= s.captureInterval) || poolSize_ == 0) {
        return std::nullopt;
    }
    captureTimer_ = 0;
    for (int slot = 0; slot < poolSize_; ++slot) {
        bool held = std::any_of(ghosts_.begin(), ghosts_.end(),
                                [slot](const Ghost& ghost) { return ghost.slot == slot; });
        if (!held) {
            return slot;
        }
    }
    if (ghosts_.empty()) {
        return std::nullopt;
    }
    // Every slot is held: the oldest ghost goes early.
    int slot = ghosts_.front().slot;
    // Captures append, so the front is the oldest. With the defaults this happens about 4.2 s
    // after a capture (12 * 0.35), before the 4.5 s lifetime ends.
    ghosts_.erase(ghosts_.begin());
    return slot;
}

void GhostEchoTimeline::captured(int slot) {
    ghosts_.push_back(Ghost{.slot = slot, .hueIndex = nextHueIndex_});
    nextHueIndex_ = (nextHueIndex_ + 1) % capacity;
}

std::size_t GhostEchoTimeline::sortedByAge(std::array<Ghost, capacity>& sorted) const {
    // Capture keeps at most `capacity` ghosts.
    std::size_t count = std::min(ghosts_.size(), sorted.size());
    std::copy_n(ghosts_.begin(), count, sorted.begin());
    // Insertion sort: stable, and unlike std::stable_sort it takes no buffer.
    for (std::size_t i = 1; i < count; ++i) {
        Ghost ghost = sorted[i];
        std::size_t j = i;
        // The strict comparison leaves ghosts of equal age in capture order.
        for (; j > 0 && sorted[j - 1].age < ghost.age; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = ghost;
    }
    return count;
}

std::array<GhostEchoTimeline::SnapshotUniform, GhostEchoTimeline::capacity>
GhostEchoTimeline::records(const Settings& s) const {
    std::array<SnapshotUniform, capacity> records;
    records.fill(SnapshotUniform{{0, 0}, 1, 0, 0, 0, 0, 0});
    std::array<Ghost, capacity> sorted;
    const std::size_t count = sortedByAge(sorted);
    // Keeps the division below away from zero.
    const double lifetime = std::max(s.ghostLifetime, 0.0001);
    for (std::size_t i = 0; i < count; ++i) {
        const Ghost& ghost = sorted[i];
        double life = 1 - std::min(ghost.age / lifetime, 1.0);
        // The floor lifts the fade's end: half-way through life, with a floor of 0.2 and
        // brightness 0.9, alpha is (0.5 * 0.8 + 0.2) * 0.9 = 0.54.
        double alpha = (life * (1 - s.maskOpacityFloor) + s.maskOpacityFloor) * s.brightness;
        records[i] = SnapshotUniform{{ghost.offset[0], ghost.offset[1]},
                                     ghost.scale,
                                     float(alpha),
                                     float(ghost.hueIndex),
                                     1,
                                     0,
                                     0};
    }
    return records;
}

std::array<int, GhostEchoTimeline::capacity> GhostEchoTimeline::textureSlots() const {
    std::array<int, capacity> slots;
    slots.fill(-1);
    std::array<Ghost, capacity> sorted;
    const std::size_t count = sortedByAge(sorted);
    if (count == 0) {
        return slots;
    }
    for (int i = 0; i < capacity; ++i) {
        if (std::size_t(i) < count) {
            slots[std::size_t(i)] = sorted[std::size_t(i)].slot;
        } else if (i < poolSize_) {
            // Gives the sampler a texture to hold; the matching record has drawn 0, so it does not
            // show.
            slots[std::size_t(i)] = i;
        } else {
            slots[std::size_t(i)] = sorted.front().slot;
        }
    }
    return slots;
}

}  // namespace lumetra
