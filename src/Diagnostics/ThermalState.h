#pragma once

namespace lumetra {

// The system's thermal state, worst last.
enum class ThermalState { nominal, fair, serious, critical };

}  // namespace lumetra
