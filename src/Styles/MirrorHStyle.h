#pragma once

#include "Styles/MirrorFold.h"
#include "Styles/MirrorFoldStyle.h"

#include <memory>

namespace lumetra {

// "mirror-h": the left part mirrored into the right one.
class MirrorHStyle final : public MirrorFoldStyle {
public:
    std::string_view id() const override { return "mirror-h"; }
    std::string_view name() const override { return "Mirror H"; }

protected:
    Image fold(const Image& image) const override {
        return mirroredHorizontally(image, axisOffset);
    }
};

}  // namespace lumetra
