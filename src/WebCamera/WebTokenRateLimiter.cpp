/*
 * Drops expired grants from the per-client queues and the overall one, then checks both limits
 * before recording anything, so a refusal leaves the counts untouched.
 */
#include "WebCamera/WebTokenRateLimiter.h"

namespace lumetra {

bool WebTokenRateLimiter::tryAcquire(const std::string& client,
                                     std::chrono::system_clock::time_point now) {
    const auto cutoff = now - window;
    for (auto entry = perHost_.begin(); entry != perHost_.end();) {
        auto& times = entry->second;
        // Strictly older: a grant made exactly 60 s ago still counts.
        while (!times.empty() && times.front() < cutoff) {
            times.pop_front();
        }
        entry = times.empty() ? perHost_.erase(entry) : std::next(entry);
    }
    while (!global_.empty() && global_.front() < cutoff) {
        global_.pop_front();
    }
    // find adds no map entry for a client that is then refused.
    const auto found = perHost_.find(client);
    if (found != perHost_.end() && found->second.size() >= perHostLimit) {
        return false;
    }
    if (global_.size() >= globalLimit) {
        return false;
    }
    perHost_[client].push_back(now);
    global_.push_back(now);
    return true;
}

}  // namespace lumetra
