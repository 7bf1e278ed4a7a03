#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

// The receiver's registration generation of each playback identity of one playback, so that
// the end callbacks of a replaced playback carry their own, older generations and leave a newer
// registration of the same identity alone. One per playback started; any thread, each call
// holding the lock for one map access.
class PlaybackGenerationBox {
public:
    void store(const std::string& identity, std::int64_t generation) {
        std::lock_guard lock(mutex_);
        values_[identity] = generation;
    }
    std::optional<std::int64_t> generation(const std::string& identity) const {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(identity);
        return found == values_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> values_;
};

}  // namespace lumetra
