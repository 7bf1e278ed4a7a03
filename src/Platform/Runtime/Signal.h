#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumetra {

// A change notification with listeners. Connecting and emitting may happen on any thread;
// listeners run on the emitting thread. Dropping a subscription does not wait for an emit that
// is already running on another thread, so a listener whose owner dies must be disconnected on
// the thread that emits (the main thread for observable objects). Emitting allocates nothing: it walks an immutable
// snapshot of the listener list, so a listener may connect or disconnect while it runs.
template <typename... Args>
class Signal {
public:
    using Listener = std::function<void(Args...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Listener listener) {
        auto id = state_->add(std::move(listener));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                state->remove(id);
            }
        });
    }

    void emit(Args... args) const {
        std::shared_ptr<const List> list = std::atomic_load(&state_->listeners);
        for (const auto& entry : *list) {
            entry.second(args...);
        }
    }

    bool hasListeners() const { return !std::atomic_load(&state_->listeners)->empty(); }

private:
    using List = std::vector<std::pair<unsigned long, Listener>>;

    struct State {
        std::mutex mutex;
        std::shared_ptr<const List> listeners = std::make_shared<const List>();
        unsigned long nextID = 1;

        unsigned long add(Listener listener) {
            std::lock_guard guard(mutex);
            auto next = std::make_shared<List>(*std::atomic_load(&listeners));
            auto id = nextID++;
            next->emplace_back(id, std::move(listener));
            std::atomic_store(&listeners, std::shared_ptr<const List>(std::move(next)));
            return id;
        }
        void remove(unsigned long id) {
            std::lock_guard guard(mutex);
            auto next = std::make_shared<List>(*std::atomic_load(&listeners));
            std::erase_if(*next, [id](const auto& entry) { return entry.first == id; });
            std::atomic_store(&listeners, std::shared_ptr<const List>(std::move(next)));
        }
    };

    std::shared_ptr<State> state_;
};

// An object whose state views observe. Publishers emit objectWillChange for every real change,
// on the main thread.
class ObservableObject {
public:
    virtual ~ObservableObject() = default;
    Signal<>& objectWillChange() { return objectWillChange_; }

protected:
    void publishChange() { objectWillChange_.emit(); }

private:
    Signal<> objectWillChange_;
};

}  // namespace lumetra
