#pragma once

#include "Platform/Runtime/Signal.h"

namespace lumetra {

// What the control hub uses of the program's frame-sharing output. Main thread.
class FrameSharingControlling {
public:
    virtual ~FrameSharingControlling() = default;

    virtual bool isEnabled() const = 0;
    // Nothing when unchanged; otherwise stores the setting, starts or stops publishing and
    // emits isEnabledChanges.
    virtual void setEnabled(bool enabled) = 0;
    // Each new value of the enabled flag, on the main thread; not the value at connection.
    virtual Signal<bool>& isEnabledChanges() = 0;
};

}  // namespace lumetra
