#pragma once

#include "CameraBookkeeping/CameraReceiver.h"

namespace lumetra {

struct CameraComposition;

// What the program picture reads of the composition store (CompositionStore). Main thread.
class CompositionProvider {
public:
    virtual ~CompositionProvider() = default;
    // Compositions are switched on.
    virtual bool isEnabled() const = 0;
    // The composition on air, or null.
    virtual const CameraComposition* activeComposition() const = 0;
    virtual const CameraReceiver::SlotSelections& slotSelections() const = 0;
};

}  // namespace lumetra
