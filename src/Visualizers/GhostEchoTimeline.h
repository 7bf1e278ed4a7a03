#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace lumetra {

// The ghost echo's bookkeeping, plain C++ so that it runs without a GPU: the live ghosts in
// capture order with their age, drift and size, the capture timer, the hue index of the next
// capture, and what the fragment stage gets of them. A ghost names the pool texture it holds by
// its slot in the pool. Main thread.
class GhostEchoTimeline {
public:
    // Ghosts drawn at most, and textures in a full pool.
    static constexpr int capacity = 12;

    struct Settings {
        double captureInterval = 0.35;
        double ghostLifetime = 4.5;
        // Pixels per second, x to the right, y downwards.
        double driftX = 30;
        double driftY = -10;
        double shrinkRate = 0.06;
        double brightness = 0.9;
        double maskOpacityFloor = 0;
    };

    struct Ghost {
        int slot = 0;
        // Seconds since the capture.
        double age = 0;
        // Pixels of drift.
        std::array<float, 2> offset{0, 0};
        float scale = 1;
        int hueIndex = 0;
    };

    // The fragment stage's record of one ghost (SnapshotU, 32 bytes).
    struct SnapshotUniform {
        float offset[2];
        float scale;
        float alpha;
        float hueIndex;
        // 1 drawn, 0 skipped ("active" is a GLSL keyword).
        float drawn;
        float _pad0;
        float _pad1;
    };

    // A new pool of poolSize textures: no ghost, the timers at 0, the next hue index 0.
    void restart(int poolSize);
    // Moves to a frame that has a person mask and returns its time step: the time since the
    // previous such frame limited to 0 to 0.5 s (1/60 s on the first), by which every ghost ages,
    // drifts and shrinks; ghosts past their lifetime are dropped and the capture timer runs on.
    double advance(double frameTime, const Settings& settings);
    // Whether this frame captures: once the timer reaches the interval (and restarts from 0, the
    // remainder dropped), the first pool slot no ghost holds, or when every slot is held the
    // oldest ghost's, which is given up. None before the interval or without a pool.
    std::optional<int> captureSlot(const Settings& settings);
    // Appends the ghost just captured into the slot.
    void captured(int slot);

    // The records of the twelve fragment slots: the ghosts sorted oldest first, then inactive.
    std::array<SnapshotUniform, capacity> records(const Settings& settings) const;
    // The pool slot bound to each fragment texture: the i-th ghost's, past the last ghost pool
    // slot i, past the pool the first ghost's. -1 without a ghost.
    std::array<int, capacity> textureSlots() const;

    const std::vector<Ghost>& ghosts() const { return ghosts_; }
    double captureTimer() const { return captureTimer_; }
    int nextHueIndex() const { return nextHueIndex_; }
    int poolSize() const { return poolSize_; }

private:
    // The ghosts oldest first (a stable sort by age), without allocating; returns how many.
    std::size_t sortedByAge(std::array<Ghost, capacity>& sorted) const;

    std::vector<Ghost> ghosts_;
    double captureTimer_ = 0;
    double lastFrameTime_ = 0;
    int nextHueIndex_ = 0;
    int poolSize_ = 0;
};

}  // namespace lumetra
