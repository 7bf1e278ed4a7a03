#pragma once

namespace lumetra {

// How the program fills an output or view of another shape (OutputConfig's fit mode): fit shows
// all of it on black bars, fill covers the target and crops.
enum class OutputFitMode { fit, fill };

}  // namespace lumetra
