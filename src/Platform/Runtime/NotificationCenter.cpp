/*
 * Keeps observers in a map by rising id and calls those whose name matches, on the posting thread,
 * in the order they were added.
 */
#include "Platform/Runtime/NotificationCenter.h"

#include <vector>

namespace lumetra {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

Subscription NotificationCenter::observe(std::string_view name, std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    observers_.emplace(id, std::make_pair(std::string(name), std::move(observer)));
    // Holds a plain pointer to the center, so the subscription must not outlive it.
    return Subscription([this, id] {
        std::lock_guard lock(mutex_);
        observers_.erase(id);
    });
}

void NotificationCenter::post(std::string_view name) {
    std::vector<std::function<void()>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.first == name) {
                matching.push_back(entry.second);
            }
        }
    }
    // Called from copies after unlocking, so an observer may post, observe or unsubscribe without
    // deadlock. One removed meanwhile on another thread may still be called once.
    for (const auto& observer : matching) {
        observer();
    }
}

}  // namespace lumetra
