/*
 * Keeps a copy of unreadable bytes in the given storage and limits how many copies stay there. The
 * search for an identical copy comes first, so preserving the same bytes again stores and prunes
 * nothing.
 */
#include "Persistence/PersistedQuarantine.h"

#include "Platform/Runtime/Log.h"

#include <algorithm>

namespace lumetra {

std::optional<std::string> PersistedQuarantine::preserve(std::span<const std::uint8_t> bytes,
                                                         PersistedBlobStorage& in,
                                                         std::int64_t keep, WallClockTime at) {
    auto names = in.quarantineNames();
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        auto copy = in.readQuarantine(*name);
        if (copy && std::ranges::equal(*copy, bytes)) {
            return *name;
        }
    }
    auto stored = in.storeQuarantine(bytes, formatISO8601Basic(at));
    if (!stored) {
        Log::storage.error("[Persistence] {}: could not preserve unreadable original: {}",
                           in.name(), stored.error().description);
        return std::nullopt;
    }
    // Read again so that the copy just stored counts towards the limit.
    names = in.quarantineNames();
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(keep, 0));
    // With keep 5 and seven names the first two are removed. If the new copy is one of those two,
    // only the other goes and six stay.
    if (names.size() > limit) {
        // When the clock went back the new copy may be among the oldest; it is kept regardless.
        for (std::size_t i = 0; i < names.size() - limit; ++i) {
            if (names[i] != *stored) {
                in.removeQuarantine(names[i]);
            }
        }
    }
    return *stored;
}

}  // namespace lumetra
