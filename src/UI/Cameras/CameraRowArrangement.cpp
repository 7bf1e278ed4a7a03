/*
 * Chooses a camera row's layout by adding up part widths and comparing them with the width on
 * offer; an exact fit counts as fitting.
 */
#include "UI/Cameras/CameraRowArrangement.h"

#include <initializer_list>

namespace lumetra {

namespace {

// The parts side by side, the spacing only between parts that show something.
double line(std::initializer_list<double> parts) {
    double total = 0;
    int shown = 0;
    for (double part : parts) {
        if (part > 0) {
            total += part;
            ++shown;
        }
    }
    // Lead 190, trailing 0 and actions 80 give 190 + 80 + 10 = 280: the empty part adds no gap.
    return shown > 1 ? total + cameraRowPartSpacing * (shown - 1) : total;
}

}  // namespace

CameraRowArrangement cameraRowArrangement(double offered, const CameraRowWidths& widths) {
    if (line({widths.lead, widths.trailing, widths.actions}) <= offered) {
        return CameraRowArrangement::oneLine;
    }
    if (line({widths.lead, widths.trailing}) <= offered && widths.actions <= offered) {
        return CameraRowArrangement::actionsBelow;
    }
    // The fallback, returned without checking that it fits.
    return CameraRowArrangement::twoLines;
}

}  // namespace lumetra
