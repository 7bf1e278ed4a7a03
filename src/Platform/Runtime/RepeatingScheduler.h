#pragma once

#include <functional>

namespace lumetra {

// Runs a function every interval seconds on the main thread; returns its cancel.
using RepeatingScheduler =
    std::function<std::function<void()>(double interval, std::function<void()> run)>;

// A repeating timer of the shared main queue (which keeps firing while menus are open).
RepeatingScheduler mainQueueRepeatingScheduler();

}  // namespace lumetra
