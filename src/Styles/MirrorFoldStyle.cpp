/*
 * Offers the fold position as the one tunable value, bound directly to the field.
 */
#include "Styles/MirrorFoldStyle.h"

#include "Styles/PlainParameter.h"

namespace lumetra {

std::vector<TunableParameter> MirrorFoldStyle::parameters() {
    return {plainParameter("axisOffset", "Fold Position", {0, 1}, 0.5, axisOffset)};
}

}  // namespace lumetra
