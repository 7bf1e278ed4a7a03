#pragma once

namespace lumetra {

// The three arrangements of a camera row's content, tried in this order, the first that fits
// the width offered to the row without compressing its actions:
// - oneLine: the lead, the trailing part and the actions on one line;
// - actionsBelow: the lead and the trailing part, the actions under them at the trailing edge;
// - twoLines: the lead alone, then the trailing part, a flexible space and the actions.
enum class CameraRowArrangement { oneLine, actionsBelow, twoLines };

struct CameraRowWidths {
    // The thumbnail, the state column and the info column at its least width.
    double lead = 0;
    // Ideal widths; 0 for a part with nothing shown.
    double trailing = 0;
    double actions = 0;
};

// The thumbnail (56), the state column (18) and the info column at its least (96), 10 apart.
inline constexpr double cameraRowLeadMinimumWidth = 56 + 10 + 18 + 10 + 96;
inline constexpr double cameraRowPartSpacing = 10;

CameraRowArrangement cameraRowArrangement(double offered, const CameraRowWidths& widths);

}  // namespace lumetra
