/*
 * Looks up the host's name once in the background and offers it when it is known. start launches a
 * waiting thread, which launches a second one for the lookup itself and gives it until the
 * timeout. The name passes through ResultBox to State, where resolved reads it under the lock. An
 * answer that comes too late is dropped, and resolved stays empty.
 */
#include "Diagnostics/HostNameResolver.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {

struct HostNameResolver::State {
    mutable std::mutex lock;
    bool started = false;
    std::optional<std::string> resolved;
};

namespace {

// The slot one lookup writes into; nobody reads it after its waiter gave up.
struct ResultBox {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<std::string> value;
};

}  // namespace

HostNameResolver::HostNameResolver(std::chrono::milliseconds timeout, Resolve resolve,
                                   std::function<void()> finished)
    : state(std::make_shared<State>()),
      timeout(timeout),
      resolve(std::move(resolve)),
      finished(std::move(finished)) {}

HostNameResolver::~HostNameResolver() = default;

HostNameResolver& HostNameResolver::shared() {
    static auto* resolver = new HostNameResolver();
    return *resolver;
}

std::string HostNameResolver::defaultResolve() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is offered, so a cut name still ends in a zero.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string result = name;
    // When the lookup fails or brings no canonical name, the plain host name stands.
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
        if (found->ai_canonname != nullptr && found->ai_canonname[0] != '\0') {
            result = found->ai_canonname;
        }
        ::freeaddrinfo(found);
    }
    return result;
}

void HostNameResolver::start() {
    {
        const std::lock_guard guard(state->lock);
        // The flag is not taken back after a timeout, so there is no second try.
        if (state->started) {
            return;
        }
        state->started = true;
    }
    // Both workers are detached: the lookup may hang past the deadline and past this object.
    std::weak_ptr<State> weakState = state;
    // Captures copies and a weak pointer instead of this, so neither thread needs the resolver to
    // stay alive.
    std::thread([weakState, timeout = timeout, resolve = resolve, finished = finished] {
        auto box = std::make_shared<ResultBox>();
        std::thread([box, resolve] {
            std::string name = resolve();
            const std::lock_guard guard(box->lock);
            box->value = std::move(name);
            box->ready.notify_all();
        }).detach();
        std::optional<std::string> value;
        {
            std::unique_lock guard(box->lock);
            // The condition is tested before waiting too, so a lookup that was quicker is not
            // missed, and a spurious wake-up does not end the wait.
            box->ready.wait_for(guard, timeout, [&] { return box->value.has_value(); });
            value = box->value;
        }
        if (value) {
            if (auto alive = weakState.lock()) {
                const std::lock_guard guard(alive->lock);
                alive->resolved = std::move(value);
            }
        }
        // Called on the waiting thread with no lock held, after a timeout as well as after an
        // answer.
        if (finished) {
            finished();
        }
    }).detach();
}

std::optional<std::string> HostNameResolver::resolved() const {
    const std::lock_guard guard(state->lock);
    return state->resolved;
}

}  // namespace lumetra
