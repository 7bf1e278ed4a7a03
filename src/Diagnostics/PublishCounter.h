#pragma once

#include "Concurrency/LockedState.h"
#include "Platform/Runtime/Signal.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

// Counts change notifications per observable object, to find objects that publish too often.
// increment and snapshot may be called from any thread.
class PublishCounter {
public:
    static PublishCounter& shared();

    // Counts each change notification of object under label. A later object under the same
    // label keeps the count and replaces the earlier subscription.
    void observe(ObservableObject& object, const std::string& label);
    void increment(const std::string& label);

    struct Entry {
        std::string label;
        std::int64_t count = 0;
        bool operator==(const Entry&) const = default;
    };
    // Largest count first; equal counts by label, ascending.
    std::vector<Entry> snapshot() const;

private:
    struct State {
        std::map<std::string, std::int64_t> counts;
        std::map<std::string, Subscription> cancellables;
    };
    LockedState<State> state_;
};

}  // namespace lumetra
