#pragma once

#include "Styles/MirrorFold.h"
#include "Styles/MirrorFoldStyle.h"

#include <memory>

namespace lumetra {

// "mirror-v": the bottom part mirrored into the top one.
class MirrorVStyle final : public MirrorFoldStyle {
public:
    std::string_view id() const override { return "mirror-v"; }
    std::string_view name() const override { return "Mirror V"; }

protected:
    Image fold(const Image& image) const override { return mirroredVertically(image, axisOffset); }
};

}  // namespace lumetra
