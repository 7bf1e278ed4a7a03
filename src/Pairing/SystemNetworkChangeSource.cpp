/*
 * Turns kernel network notifications and wakes from sleep into callbacks on the main queue. start
 * stores the callback, creates the sleep monitor and runs listen on a serial queue, where it polls
 * the netlink and stop descriptors, lets a burst settle and compares snapshots. stop ends the
 * monitor, drops the callback, signals the stop descriptor and joins the listener, in that order.
 * callback_ and stopped_ are guarded by lock_.
 */
#include "Pairing/SystemNetworkChangeSource.h"

#include "Pairing/NetworkInfo.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Desktop/SleepWakeMonitor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra {

namespace {

// What a change must alter to be reported.
struct PathState {
    // Vectors compare element by element, so the same interfaces in another order count as a
    // change.
    std::vector<NetworkInterfaceInfo> interfaces;
    std::optional<std::string> defaultRoute;

    bool operator==(const PathState&) const = default;
};

PathState currentPathState() {
    PathState state{NetworkInfo::currentInterfaces(true), std::nullopt};
    // An unreadable routing table leaves defaultRoute empty, and two such states compare equal in
    // that field.
    if (auto table = NetworkInfo::readRoutingTable()) {
        state.defaultRoute = NetworkInfo::parseDefaultRouteInterface(*table);
    }
    return state;
}

int openNetlink() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    // Binding with nl_groups set is what subscribes the socket to these groups.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads every queued notification; their contents do not matter, only that they came.
void discardPending(int fd) {
    std::array<char, 16384> buffer;
    while (true) {
        const auto received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // ENOBUFS: the kernel dropped notifications; the state is compared afresh anyway.
        if (received < 0 && errno == ENOBUFS) {
            continue;
        }
        // Normally reached when the queue is empty and recv fails with EAGAIN. Draining fully
        // matters, since poll would report leftovers at once and the quiet period would never be
        // measured properly.
        if (received <= 0) {
            return;
        }
    }
}

}  // namespace

// Gives the callback a shared owner, so that resetting callback_ makes the weak references in
// queued posts expire.
struct SystemNetworkChangeSource::Callback {
    std::function<void()> onChange;
};

SystemNetworkChangeSource::SystemNetworkChangeSource(std::shared_ptr<MainQueue> mainQueue,
                                                     WakeupEvent stop)
    : mainQueue_(std::move(mainQueue)), stop_(std::move(stop)) {
    // A failure here is not fatal: wakes and the report at start still work, and listen returns
    // after that report.
    netlink_ = openNetlink();
    if (netlink_ < 0) {
        Log::pairing.error("[Network] cannot listen for network changes: {}", std::strerror(errno));
    }
}

SystemNetworkChangeSource::~SystemNetworkChangeSource() {
    stop();
    if (netlink_ >= 0) {
        ::close(netlink_);
    }
}

void SystemNetworkChangeSource::stop() {
    // Joined before lock_ is taken, because a wake in progress calls post, which needs that lock.
    wakeObserver_.reset();  // joins the sleep monitor
    {
        std::lock_guard guard(lock_);
        callback_.reset();
        stopped_ = true;
    }
    // Must precede the join: listen may be in a poll without timeout, and only this signal ends
    // it.
    stop_.signal();
    queue_.reset();  // joins the listener
}

void SystemNetworkChangeSource::start(std::function<void()> onChange) {
    {
        std::lock_guard guard(lock_);
        if (callback_ || stopped_) {
            return;
        }
        callback_ = std::make_shared<Callback>(Callback{std::move(onChange)});
    }
    // Created after callback_ is stored, so an early wake already finds it.
    wakeObserver_ = std::make_unique<SleepWakeMonitor>([this] { notifyWake(); });
    if (!stop_.valid()) {
        Log::pairing.error("[Network] no stop descriptor, network changes go unnoticed: {}",
                           std::strerror(stop_.error()));
        post();  // the report at start still comes
        return;
    }
    queue_ = std::make_unique<SerialQueue>("lumetra.network.path");
    // listen occupies this queue until it returns, so nothing else queued here would run
    // meanwhile.
    queue_->async([this] { listen(); });
}

void SystemNetworkChangeSource::notifyWake() {
    post();
}

void SystemNetworkChangeSource::post() {
    std::weak_ptr<Callback> weak;
    {
        std::lock_guard guard(lock_);
        weak = callback_;
    }
    if (weak.expired()) {
        return;
    }
    // Held weakly: a source that is gone before the main thread runs calls nothing.
    mainQueue_->post([weak] {
        if (auto callback = weak.lock()) {
            callback->onChange();
        }
    });
}

void SystemNetworkChangeSource::listen() {
    // The socket was bound in the constructor, so a change after this snapshot is queued for poll
    // and not lost.
    PathState reported = currentPathState();
    post();
    if (netlink_ < 0) {
        return;
    }
    std::array<pollfd, 2> fds{pollfd{netlink_, POLLIN, 0}, pollfd{stop_.fd(), POLLIN, 0}};
    auto wait = [&](int timeoutMs) {
        while (true) {
            fds[0].revents = fds[1].revents = 0;
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            // A signal restarts the wait with the full timeout.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return ready;
        }
    };
    const int settleMs = static_cast<int>(settleSeconds * 1000);
    while (true) {
        // The stop descriptor is checked before any notification is read, so stopping wins when
        // both are ready.
        if (wait(-1) < 0 || fds[1].revents != 0) {
            return;
        }
        discardPending(netlink_);
        // Let the burst (link, addresses, routes) finish before comparing.
        while (true) {
            // Each notification restarts the 200 ms wait: arrivals at 0, 150 and 300 ms lead to
            // one comparison at about 500 ms.
            const int ready = wait(settleMs);
            if (ready < 0 || fds[1].revents != 0) {
                return;
            }
            if (ready == 0) {
                break;
            }
            discardPending(netlink_);
        }
        PathState now = currentPathState();
        // A link that drops and returns within one burst leaves equal states and gives no
        // callback.
        if (now != reported) {
            reported = std::move(now);
            post();
        }
    }
}

}  // namespace lumetra
