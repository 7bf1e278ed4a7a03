#pragma once

#include "Platform/Image/Image.h"

#include <functional>
#include <optional>

namespace lumetra {

// The newest picture of a camera slot (counted from 1), or none.
using SlotImageProvider = std::function<std::optional<Image>(int slot)>;

// What the live stack needs of the key effect: where the keyed subject goes and the camera
// pictures it may be placed over. Main thread.
class KeyedForeground {
public:
    virtual ~KeyedForeground() = default;
    // The "placement" parameter, read under its lock: below 0.5 the keyed subject stands in
    // front of the visualizers, from 0.5 it is placed into a camera slot.
    virtual double placement() const = 0;
    virtual void setBackgroundProvider(SlotImageProvider provider) = 0;
};

}  // namespace lumetra
