#pragma once

namespace lumetra {

// The nice value of work that must not take the cores from the program's rendering (file and
// stream encoding, read-backs): about a tenth of a normal thread's share when all are busy.
// Set with `SerialQueue::setNiceness`.
inline constexpr int belowRenderingNiceness = 10;

}  // namespace lumetra
