#pragma once

#include <functional>

namespace lumetra::testing {

// Runs body in a forked child whose data segment may grow by at most 64 MiB more than it holds
// at the fork; true when body returned true there. Reserving what a hostile length claims
// (gigabytes) makes the child fail instead. Not meaningful under the address sanitizer, which
// maps its own memory: callers skip then.
bool holdsWithin64MiB(const std::function<bool()>& body);

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool memoryLimitsApply = false;
#else
inline constexpr bool memoryLimitsApply = true;
#endif

}  // namespace lumetra::testing
