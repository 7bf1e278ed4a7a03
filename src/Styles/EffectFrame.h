#pragma once

#include "Platform/Image/Image.h"

#include <optional>

namespace lumetra {

// The picture and person mask that an effect rewrites in place.
struct EffectFrame {
    Image image;
    std::optional<Image> personMask;
};

}  // namespace lumetra
