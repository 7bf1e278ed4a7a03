#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

// Looks the machine's host name up once per process, off the main thread and under a deadline;
// a lookup that misses it is dropped and never retried. Any thread.
class HostNameResolver {
public:
    using Resolve = std::function<std::string()>;

    // finished (tests) runs on the waiting worker once the lookup is stored or given up.
    explicit HostNameResolver(std::chrono::milliseconds timeout = std::chrono::seconds(2),
                              Resolve resolve = defaultResolve,
                              std::function<void()> finished = {});
    ~HostNameResolver();

    static HostNameResolver& shared();

    // gethostname, then its canonical name through getaddrinfo (AI_CANONNAME) where there is one.
    static std::string defaultResolve();

    // Starts the single lookup and returns at once; later calls do nothing.
    void start();
    // The name once a lookup finished within the deadline.
    std::optional<std::string> resolved() const;

private:
    struct State;
    std::shared_ptr<State> state;
    std::chrono::milliseconds timeout;
    Resolve resolve;
    std::function<void()> finished;
};

}  // namespace lumetra
