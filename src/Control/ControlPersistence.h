#pragma once

#include "Control/ControlPersistedState.h"
#include "Control/PersistenceScheduler.h"
#include "Persistence/PersistedJSONFile.h"
#include "Platform/Runtime/Clocks.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

class PersistenceHealth;
class UserDefaults;

// Keeps the last known good live stack under the user default "lumetra.control.lastKnownGood",
// written by the scheduler off the main thread a short while after the last change.
//
// A save restarts the 0.2 s wait, except that a burst is written at least every 2 s (a held
// fader or a gliding tempo would otherwise hold the save back until quit) and that a state
// already waiting or already written neither restarts nor schedules anything. Only the newest
// scheduled state is written.
//
// scheduleSave and flush on the main thread; commit on the scheduler's thread, under the lock.
class ControlPersistence : public std::enable_shared_from_this<ControlPersistence> {
public:
    struct Settings {
        // Must outlive the persistence.
        UserDefaults* defaults = nullptr;
        std::string storageKey = "lumetra.control.lastKnownGood";
        double debounce = 0.2;
        // The longest a burst of changes waits, from its first save, seconds.
        double maxDelay = 2.0;
        // A TaskPersistenceScheduler when none is given.
        std::shared_ptr<PersistenceScheduler> scheduler;
        // PersistenceHealth::shared() when none is given.
        std::shared_ptr<PersistenceHealth> health;
        // Monotonic seconds for the waits (the main queue's when none is given).
        MonotonicClock now;
        // Dates of health issues and quarantined copies.
        WallClock wallClock = systemWallClock();
    };

    using File = PersistedJSONFile<ControlPersistedState>;

    static std::shared_ptr<ControlPersistence> make(Settings settings);

    File::LoadResult load() { return file_.load(); }

    void scheduleSave(const ControlPersistedState& state);
    // Writes the state if it is still the newest scheduled one.
    void commit(const ControlPersistedState& state, std::uint64_t generation);
    // For the quit hook: writes the waiting state at once, on the calling thread.
    void flush();

    std::optional<ControlPersistedState> pending() const;
    std::uint64_t generation() const;
    const File& file() const { return file_; }

private:
    explicit ControlPersistence(Settings settings);
    void commitPending(std::uint64_t generation);
    // Under the lock; the state by value, since it may be pending_ itself.
    void commitLocked(ControlPersistedState state, std::uint64_t generation);

    Settings settings_;
    File file_;
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::optional<ControlPersistedState> pending_;
    // When the waiting burst began.
    std::optional<double> burstStartedAt_;
    // The last state written, or skipped because writes are blocked; unset after a failed
    // write so that the next save tries again.
    std::optional<ControlPersistedState> settled_;
};

}  // namespace lumetra
