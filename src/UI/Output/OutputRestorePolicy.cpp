#include "UI/Output/OutputRestorePolicy.h"

#include <algorithm>

namespace lumetra::OutputRestorePolicy {

Action action(const Persisted& persisted, const std::vector<DisplayID>& available) {
    if (!persisted.wasOpen || !persisted.intent) {
        return {};
    }
    const DisplayID display = persisted.intent->displayID;
    if (std::ranges::find(available, display) == available.end()) {
        return {};
    }
    // Full screen only where there is another display to keep the operator's screen.
    if (persisted.intent->fullscreen && available.size() > 1) {
        return {Action::Kind::openFullscreen, display};
    }
    return {Action::Kind::open, display};
}

}  // namespace lumetra::OutputRestorePolicy
