/*
 * Keeps playback identities from registration to retirement, with generation numbers deciding
 * whether a late teardown still applies. A caller takes a number from beginRegistration and hands
 * it to retire, which refuses when a higher one is stored for that identity. The retire and remove
 * steps touch separate state: retire leaves the registered set and names alone, remove leaves the
 * generations alone, so a full teardown needs both.
 */
#include "Receiver/PlaybackRegistry.h"

#include <algorithm>

namespace lumetra {

std::int64_t PlaybackRegistry::beginRegistration(std::string_view identity) {
    // One counter serves all identities, starting at 1, so no two registrations share a number.
    const std::int64_t generation = ++nextGeneration_;
    generations_[std::string(identity)] = generation;
    return generation;
}

bool PlaybackRegistry::add(std::string_view identity) {
    std::erase(retired_, identity);
    return identities_.emplace(identity).second;
}

void PlaybackRegistry::setDisplayName(std::string_view identity, std::string_view displayName) {
    displayNames_[std::string(identity)] = std::string(displayName);
}

bool PlaybackRegistry::retire(std::string_view identity, std::optional<std::int64_t> generation) {
    const auto stored = generations_.find(identity);
    // Registered again since the caller's registration: that newer one owns the identity.
    if (generation && stored != generations_.end() && stored->second > *generation) {
        return false;
    }
    if (stored != generations_.end()) {
        generations_.erase(stored);
    }
    // Erasing first moves a repeated identity to the back instead of listing it twice, which keeps
    // the front the oldest.
    std::erase(retired_, identity);
    retired_.emplace_back(identity);
    if (retired_.size() > retiredCapacity) {
        retired_.erase(retired_.begin(), retired_.end() - retiredCapacity);
    }
    return true;
}

std::optional<std::string> PlaybackRegistry::remove(std::string_view identity) {
    const auto found = identities_.find(identity);
    if (found == identities_.end()) {
        return std::nullopt;
    }
    // The erase destroys the stored string, and identity may be a view of it, so the copy serves
    // the name lookup and the result.
    std::string key = *found;
    identities_.erase(found);
    displayNames_.erase(key);
    return key;
}

std::optional<std::string> PlaybackRegistry::displayName(std::string_view identity) const {
    const auto found = displayNames_.find(identity);
    return found == displayNames_.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace lumetra
