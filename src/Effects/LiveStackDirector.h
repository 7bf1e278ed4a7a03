#pragma once

namespace lumetra {

// An effect that can take over the live stack's looks (the Auto Smart director). The stack
// asks it to let go before any wholesale change. Main thread.
class LiveStackDirector {
public:
    virtual ~LiveStackDirector() = default;
    // Gives up control when it has taken it, restoring the looks it saved at the take-over
    // only when restoringLook is true; does nothing when it holds no control.
    virtual void relinquish(bool restoringLook) = 0;
};

}  // namespace lumetra
