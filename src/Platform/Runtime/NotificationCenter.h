#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lumetra {

// Named notifications without payload, the default notification center: observers of a name
// run on the posting thread, in the order they began observing. Thread safe.
class NotificationCenter {
public:
    static NotificationCenter& shared();

    [[nodiscard]] Subscription observe(std::string_view name, std::function<void()> observer);
    void post(std::string_view name);

private:
    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::pair<std::string, std::function<void()>>> observers_;
};

}  // namespace lumetra
