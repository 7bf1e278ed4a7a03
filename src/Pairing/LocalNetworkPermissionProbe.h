#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace lumetra {

enum class LocalNetworkState { granted, denied, unknown };

std::string_view rawValue(LocalNetworkState state);
std::optional<LocalNetworkState> localNetworkStateFromRawValue(std::string_view raw);

enum class LocalNetworkBrowseEvent { ready, results, policyDenied, other };

// A browse whose outcome tells whether local-network access is allowed.
class LocalNetworkBrowsing {
public:
    virtual ~LocalNetworkBrowsing() = default;
    // Events may arrive on any thread, any number of times.
    virtual void start(std::function<void(LocalNetworkBrowseEvent)> onEvent) = 0;
    virtual void cancel() = 0;
};

// Linux has no local-network permission: the browse reports ready as soon as it starts.
class NWLocalNetworkBrowser final : public LocalNetworkBrowsing {
public:
    void start(std::function<void(LocalNetworkBrowseEvent)> onEvent) override;
    void cancel() override;

private:
    bool running_ = false;
};

// Infers the local-network permission from a browse's first decisive event, with a time-out.
// check blocks its caller (never the main thread) for at most about timeout seconds.
struct LocalNetworkPermissionProbe {
    // Runs task after the delay on some thread; a check's time-out is scheduled through it.
    using Scheduler = std::function<void(double seconds, std::function<void()> task)>;

    std::function<std::unique_ptr<LocalNetworkBrowsing>()> makeBrowser = [] {
        return std::unique_ptr<LocalNetworkBrowsing>(std::make_unique<NWLocalNetworkBrowser>());
    };
    double timeout = 4;
    // Default: a detached timer thread.
    Scheduler scheduleAfter;

    // Calls completion exactly once, on the thread of the deciding event or time-out.
    void check(std::function<void(LocalNetworkState)> completion) const;
    // Waits for the result.
    LocalNetworkState check() const;
};

}  // namespace lumetra
