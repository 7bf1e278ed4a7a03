#pragma once

#include "Platform/Signal.h"

#include <string_view>

namespace lumetra {

// The flash guard controller's mode as the control state reports it: "active", "limiting" or
// "overridden". Seam until the controller exists: a hub without one reports "active".
class FlashGuardModeReporting {
public:
    virtual ~FlashGuardModeReporting() = default;

    virtual std::string_view flashGuardModeName() const = 0;
    // Emitted on the main thread when the mode changes.
    virtual Signal<>& flashGuardModeChanges() = 0;
};

}  // namespace lumetra
