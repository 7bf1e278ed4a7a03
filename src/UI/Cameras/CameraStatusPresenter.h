#pragma once

#include "CameraBookkeeping/CameraSourceKind.h"
#include "CameraBookkeeping/SourceStatus.h"

#include <optional>
#include <string>

namespace lumetra {

// The one status word of a camera row, its tone and the advice behind it.
namespace CameraStatusPresenter {

// live: Theme.live, info: brandBlue, dim: textDim, warn: warn, danger: danger, muted: textFaint.
enum class Tone { live, info, dim, warn, danger, muted };

struct Presentation {
    std::optional<std::string> text;  // none: no chip
    Tone tone = Tone::live;
    std::optional<std::string> hint;  // none: the chip is no button

    bool operator==(const Presentation&) const = default;
};

Presentation presentation(const std::optional<SourceStatus>& status, CameraSourceKind sourceKind,
                          bool isOnline, bool isPaused, bool isInMix, bool compositionsEnabled);

// The advice for an offline camera of that kind; an unknown kind gives the reason when there is
// one.
std::string offlineHint(CameraSourceKind sourceKind, const std::string& reason);

}  // namespace CameraStatusPresenter

}  // namespace lumetra
