/*
 * Delays and merges saves of the control state, then writes the newest one to the user defaults.
 * scheduleSave stores the state as pending under a new generation, and the scheduler later hands
 * that generation to commitPending. Both that route and flush end in commitLocked, which drops
 * outdated generations. lock_ guards the pending and settled states, the generation and the burst
 * start.
 */
#include "Control/ControlPersistence.h"

#include "Control/TaskPersistenceScheduler.h"
#include "Persistence/DefaultsPersistedBlobStorage.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Files/UserDefaults.h"

#include <algorithm>

namespace lumetra {

namespace {

ControlPersistence::Settings completed(ControlPersistence::Settings settings) {
    if (!settings.defaults) {
        settings.defaults = &UserDefaults::shared();
    }
    if (!settings.scheduler) {
        settings.scheduler = std::make_shared<TaskPersistenceScheduler>();
    }
    if (!settings.health) {
        settings.health = PersistenceHealth::sharedPointer();
    }
    if (!settings.now) {
        settings.now = MainQueue::sharedClock();
    }
    return settings;
}

}  // namespace

// A shared pointer must own the object, because scheduleSave relies on weak_from_this.
std::shared_ptr<ControlPersistence> ControlPersistence::make(Settings settings) {
    return std::shared_ptr<ControlPersistence>(new ControlPersistence(std::move(settings)));
}

// file_ is built from the completed settings_, so settings_ must stay declared before it.
ControlPersistence::ControlPersistence(Settings settings)
    : settings_(completed(std::move(settings))),
      file_(
          PersistedPayloads::controlState(),
          std::make_shared<DefaultsPersistedBlobStorage>(*settings_.defaults, settings_.storageKey),
          settings_.wallClock, settings_.health) {}

void ControlPersistence::scheduleSave(const ControlPersistedState& state) {
    std::uint64_t generation = 0;
    double delay = settings_.debounce;
    {
        std::lock_guard guard(lock_);
        // While something waits, only that counts. With A written and B waiting, a new save of A
        // must still be scheduled, or B would be written last.
        if (pending_ ? *pending_ == state : settled_ && *settled_ == state) {
            return;
        }
        const double now = settings_.now();
        if (!pending_) {
            burstStartedAt_ = now;
        }
        // With the default settings and a burst begun at 10.0, a save at 11.9 waits 0.1 s instead
        // of 0.2 s, and one after 12.0 does not wait at all.
        delay = std::clamp(*burstStartedAt_ + settings_.maxDelay - now, 0.0, settings_.debounce);
        generation = ++generation_;
        pending_ = state;
    }
    // The operation finds the state under the lock: a burst copies it once, into pending_.
    settings_.scheduler->schedule(delay, [weak = weak_from_this(), generation] {
        if (auto persistence = weak.lock()) {
            persistence->commitPending(generation);
        }
    });
}

void ControlPersistence::commitPending(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (pending_) {
        commitLocked(*pending_, generation);
    }
}

void ControlPersistence::commit(const ControlPersistedState& state, std::uint64_t generation) {
    std::lock_guard guard(lock_);
    commitLocked(state, generation);
}

void ControlPersistence::commitLocked(ControlPersistedState state, std::uint64_t generation) {
    // A newer save was scheduled since, or a flush wrote this one already.
    if (generation != generation_ || !pending_) {
        return;
    }
    pending_.reset();
    burstStartedAt_.reset();
    // The write happens under the lock, so a scheduleSave on another thread waits for it. A failed
    // write is not repeated by itself: pending_ is already empty.
    if (file_.save(state) || file_.writesBlocked()) {
        settled_ = std::move(state);
    } else {
        settled_.reset();
    }
}

void ControlPersistence::flush() {
    std::optional<ControlPersistedState> state;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        state = pending_;
        generation = generation_;
    }
    // The lock is free here, so a scheduled operation may still get in first. It then empties
    // pending_, and the commit below does nothing.
    settings_.scheduler->cancelPending();
    if (state) {
        commit(*state, generation);
    }
}

std::optional<ControlPersistedState> ControlPersistence::pending() const {
    std::lock_guard guard(lock_);
    return pending_;
}

std::uint64_t ControlPersistence::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

}  // namespace lumetra
