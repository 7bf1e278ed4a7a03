#pragma once

#include "LiveStack/LookCatalogue.h"

namespace lumetra {

// The catalogue of every built-in style, effect and visualizer, made on first use. A look is
// added by filling the factory of its row.
const LookCatalogue& builtInCatalogue();

}  // namespace lumetra
