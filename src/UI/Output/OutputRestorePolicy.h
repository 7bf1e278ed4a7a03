#pragma once

#include "UI/Output/OutputTopology.h"

#include <optional>
#include <vector>

namespace lumetra {

// The launch decision whether to reopen the output window.
namespace OutputRestorePolicy {

struct Persisted {
    bool wasOpen = false;
    std::optional<OutputTopology::StageIntent> intent;
};

struct Action {
    enum class Kind { none, open, openFullscreen };
    Kind kind = Kind::none;
    DisplayID display = 0;
    friend bool operator==(const Action&, const Action&) = default;
};

// available: the displays present, in screen order. The output never reopens on another display.
Action action(const Persisted& persisted, const std::vector<DisplayID>& available);

}  // namespace OutputRestorePolicy

}  // namespace lumetra
