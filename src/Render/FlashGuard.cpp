/*
 * Decides frame by frame whether the picture may be shown, from a grid of luminances and a share
 * of red. A measurement is checked and clamped, compared with the darkest and brightest values
 * since the last transition, and turned into a direction if enough changed. Opposite directions
 * alternate, and their times in the sliding window are weighed against the budget. Calls need
 * times that move forward, since old transitions expire against the time passed in.
 */
#include "Render/FlashGuard.h"

#include <algorithm>
#include <cmath>

namespace lumetra::FlashGuard {

std::string_view modeName(Mode mode) {
    switch (mode) {
        case Mode::active:
            return "active";
        case Mode::limiting:
            return "limiting";
        case Mode::overridden:
            return "overridden";
    }
    return "active";
}

Verdict Detector::observe(std::span<const float> frameLuma, float saturatedRedFraction, double at,
                          bool enforcing, bool delayed, bool emitted) {
    if (!std::isfinite(at) || !std::isfinite(saturatedRedFraction) ||
        frameLuma.size() != std::size_t(cellCount) ||
        !std::all_of(frameLuma.begin(), frameLuma.end(),
                     [](float v) { return std::isfinite(v); })) {
        return Verdict::hold;
    }
    std::array<float, cellCount> cur;
    for (int i = 0; i < cellCount; ++i) {
        cur[std::size_t(i)] = std::clamp(frameLuma[std::size_t(i)], 0.0f, 1.0f);
    }
    const bool redNow = std::clamp(saturatedRedFraction, 0.0f, 1.0f) >= redFraction;
    auto resetBaselines = [&] {
        minLuma.assign(cur.begin(), cur.end());
        maxLuma.assign(cur.begin(), cur.end());
        redOn = redNow;
    };
    // The first measurement has nothing to be compared with, so it only sets the baselines.
    if (minLuma.size() != std::size_t(cellCount) || maxLuma.size() != std::size_t(cellCount)) {
        resetBaselines();
        return Verdict::accept;
    }
    // A transition exactly one window old has expired; the nanosecond of slack keeps frame
    // times that are exact fractions (n / 30 s) from missing that by a rounding error.
    std::erase_if(events, [&](double t) { return t <= at - policy.window + 1e-9; });

    const int needed = int(std::ceil(areaFraction * float(cellCount)));
    // The small allowance admits steps that float rounding leaves just short: 0.9f - 0.8f is about
    // 0.09999996, below 0.1f.
    const float step = lumaStep - 0.000001f;
    int rising = 0;
    int falling = 0;
    for (std::size_t i = 0; i < cur.size(); ++i) {
        rising += cur[i] - minLuma[i] >= step ? 1 : 0;
        falling += maxLuma[i] - cur[i] >= step ? 1 : 0;
    }
    // With the default share, 36 of the 144 cells must change; red switching on or off is enough
    // alone.
    const bool up = rising >= needed || (redNow && !redOn);
    const bool down = falling >= needed || (redOn && !redNow);

    auto closingCheck = [&] {
        std::size_t n = events.size();
        return delayed && n % 2 == 0 && int(n / 2) >= policy.ceiling ? Verdict::hold
                                                                     : Verdict::accept;
    };
    if (!up && !down) {
        // Widening the range lets a slow fade add up: 0.50, 0.54, 0.58, 0.61 counts at the last
        // step, 0.11 above the minimum.
        for (std::size_t i = 0; i < cur.size(); ++i) {
            minLuma[i] = std::min(minLuma[i], cur[i]);
            maxLuma[i] = std::max(maxLuma[i], cur[i]);
        }
        return closingCheck();
    }
    std::optional<Direction> direction;
    if (!lastDirection) {
        direction = up ? Direction::up : Direction::down;
    } else if (*lastDirection == Direction::down) {
        direction = up ? std::optional(Direction::up) : std::nullopt;
    } else {
        direction = down ? std::optional(Direction::down) : std::nullopt;
    }
    if (!direction) {
        // The picture moved on in the direction it last moved.
        resetBaselines();
        return closingCheck();
    }
    const int n = int(events.size());
    const int flashes = (n + 2) / 2;
    // With the default policy and four transitions in the window, a fifth would open a third flash
    // and is over budget. With five, the sixth only closes that flash and passes; with six, a
    // seventh would make four flashes and exceeds the ceiling.
    const bool overBudget = flashes > policy.ceiling || (flashes > policy.budget && n % 2 == 0);
    auto record = [&] {
        events.push_back(at);
        lastDirection = direction;
        resetBaselines();
    };
    if (!overBudget) {
        if (delayed && !emitted) {
            // The frame that made the transition was never shown.
            return Verdict::accept;
        }
        record();
        return closingCheck();
    }
    if (!delayed) {
        if (enforcing) {
            // Nothing is recorded and the baselines stay, so the next frame is still compared with
            // what is on screen.
            return Verdict::hold;
        }
        record();
        return Verdict::accept;
    }
    // A late frame that was shown has been seen, so it must count although the verdict is hold.
    if (emitted) {
        record();
    }
    return Verdict::hold;
}

}  // namespace lumetra::FlashGuard
