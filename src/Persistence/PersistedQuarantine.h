#pragma once

#include "Persistence/PersistedBlobStorage.h"
#include "Platform/Text/ISO8601.h"

namespace lumetra {

namespace PersistedQuarantine {

// Keeps an unreadable original under a time-stamped name and prunes the oldest copies beyond
// keep. Returns the name of the copy that holds these bytes (an existing identical copy is
// reused), or nothing when no copy could be stored.
std::optional<std::string> preserve(std::span<const std::uint8_t> bytes, PersistedBlobStorage& in,
                                    std::int64_t keep, WallClockTime at);

}  // namespace PersistedQuarantine

}  // namespace lumetra
