#pragma once

#include "Styles/PerformanceCost.h"
#include "Styles/TunableParameter.h"

#include <string_view>
#include <vector>

namespace lumetra {

// What every style, effect and visualizer offers. The parameters are the one surface through
// which panels, the control protocol, templates and saved defaults read and change a look.
// Main thread.
class Tunable {
public:
    virtual ~Tunable() = default;

    // Stable lower-case identifier with hyphens ("bloom"); valid for the look's lifetime.
    virtual std::string_view id() const = 0;
    // Display name shown to the operator; valid for the look's lifetime.
    virtual std::string_view name() const = 0;
    virtual bool isVisibleInLibrary() const { return true; }
    // True makes the pipeline compute the person mask even when no effect asked for it.
    virtual bool usesPersonMask() const { return false; }
    virtual PerformanceCost performanceCost() const { return PerformanceCost::medium; }
    // Built afresh on every call; the closures point into this look.
    virtual std::vector<TunableParameter> parameters() { return {}; }
};

}  // namespace lumetra
