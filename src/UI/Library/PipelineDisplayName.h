#pragma once

#include <string>

namespace lumetra {

class Tunable;

// The label of a look everywhere it is shown: a fixed override for six looks, else its name
// without one leading "Premium " (case-sensitive). Any thread.
namespace PipelineDisplayName {

std::string name(const Tunable& look);

}  // namespace PipelineDisplayName

}  // namespace lumetra
