#include "Diagnostics/PublishCounter.h"

#include <algorithm>

namespace lumetra {

PublishCounter& PublishCounter::shared() {
    static PublishCounter* counter = new PublishCounter();  // lives for the whole process
    return *counter;
}

void PublishCounter::observe(ObservableObject& object, const std::string& label) {
    // The subscription lives inside the counter, so it never outlives it.
    Subscription subscription = object.objectWillChange().connect([this, label] { increment(label); });
    Subscription replaced;
    state_.withLock([&](State& state) {
        state.counts.try_emplace(label, 0);
        auto& slot = state.cancellables[label];
        replaced = std::move(slot);
        slot = std::move(subscription);
    });
    // `replaced` ends the earlier subscription here, outside the lock.
}

void PublishCounter::increment(const std::string& label) {
    state_.withLock([&](State& state) { ++state.counts[label]; });
}

std::vector<PublishCounter::Entry> PublishCounter::snapshot() const {
    auto counts = state_.withLock([](const State& state) { return state.counts; });
    std::vector<Entry> entries;
    entries.reserve(counts.size());
    for (auto& [label, count] : counts) {
        entries.push_back({label, count});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.count > b.count; });
    return entries;  // the map gave ascending labels, kept among equal counts
}

}  // namespace lumetra
