#pragma once

namespace lumetra {

// Turns each rendered frame's interval into a whole number of fixed simulation steps, carrying
// the remainder to the next frame. Owned by one user; no locking.
struct TickAccumulator {
    double tickSeconds = 1.0 / 60.0;  // greater than 0
    int maxTicksPerFrame = 4;
    double pending = 0;  // never negative

    // Steps to run for a frame of dt seconds, 0 to maxTicksPerFrame. A backlog beyond the cap is
    // dropped, so after a stall the simulation does not spend frames catching up.
    int advance(double dt);
};

}  // namespace lumetra
