#pragma once

namespace lumetra {

// The nice value of work that should yield the cores to the program's rendering when all are
// busy (file and stream encoding, read-backs), yet keep up with it: about a third of a normal
// thread's share. Set with `SerialQueue::setNiceness`.
inline constexpr int belowRenderingNiceness = 5;

}  // namespace lumetra
