/*
 * Lists the machine's interface addresses, filters them down to those usable on the LAN, and picks
 * one. The filtering, ranking and parsing functions work on their arguments alone, so they can be
 * run on made-up lists and tables. The default route comes from a table read on a detached thread
 * and is kept in one process-wide state behind a mutex. Callers that must not wait read the stored
 * route, and a serial queue renews it behind them.
 */
#include "Pairing/NetworkInfo.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Files/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::NetworkInfo {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

bool hasExcludedPrefix(std::string_view name) {
    return std::any_of(excludedPrefixes.begin(), excludedPrefixes.end(),
                       [name](std::string_view prefix) { return startsWith(name, prefix); });
}

bool isDecimal(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Spaces and tabs, not line breaks.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<int> dottedNumbers(std::string_view address) {
    std::vector<int> numbers;
    std::size_t start = 0;
    // The bound is inclusive so that the empty piece after a trailing dot is visited too; the last
    // piece sets start to size + 1, which ends the loop.
    while (start <= address.size()) {
        auto end = address.find('.', start);
        if (end == std::string_view::npos) {
            end = address.size();
        }
        const auto piece = address.substr(start, end - start);
        int value = 0;
        if (isDecimal(piece) &&
            std::from_chars(piece.data(), piece.data() + piece.size(), value).ec == std::errc()) {
            numbers.push_back(value);
        }
        start = end + 1;
    }
    return numbers;
}

// Runs body on a thread of its own; the future does not wait for it when dropped.
template <typename F>
auto runDetached(F body) -> std::future<decltype(body())> {
    using Result = decltype(body());
    // The promise is shared between the thread and this call. A future from std::promise does not
    // block in its destructor, unlike one from std::async, and that is what lets a caller give up
    // on a slow body.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread([promise, body = std::move(body)]() mutable {
        try {
            promise->set_value(body());
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is handed to
            // whoever calls get.
            promise->set_exception(std::current_exception());
        }
    }).detach();
    return future;
}

// The lock guards the fields from value to clock. An empty value with fetchedAt set means that a
// look-up ran and found no route; an empty fetchedAt means that nothing is stored yet.
struct RouteState {
    std::mutex lock;
    std::optional<std::string> value;
    std::optional<double> fetchedAt;
    bool refreshing = false;
    RouteTableReader reader = readRoutingTable;
    MonotonicClock clock = systemMonotonicClock();
    SerialQueue queue{"lumetra.network.route"};
};

RouteState& routeState() {
    // Never destroyed: a detached look-up may still finish, and touch it, while the process
    // exits.
    static RouteState* state = new RouteState;
    return *state;
}

}  // namespace

std::vector<NetworkInterfaceInfo> currentInterfaces(bool includeIPv6) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || list == nullptr) {
        return {};
    }
    std::vector<NetworkInterfaceInfo> result;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, and reading its family would then
        // dereference null.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && !(family == AF_INET6 && includeIPv6)) {
            continue;
        }
        char host[1025] = {};
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        // NI_NUMERICHOST turns the address into text without a name look-up, so no DNS query can
        // stall the listing. An address that cannot be converted is skipped and the rest are still
        // returned.
        if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0) {
            continue;
        }
        const unsigned flags = entry->ifa_flags;
        result.push_back(NetworkInterfaceInfo{
            .name = entry->ifa_name,
            .address = host,
            .isUp = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0,
            .isLoopback = (flags & IFF_LOOPBACK) != 0,
            .isPointToPoint = (flags & IFF_POINTOPOINT) != 0,
            .isIPv6 = family == AF_INET6,
        });
    }
    ::freeifaddrs(list);
    return result;
}

// IPv6 entries are refused here, so a candidate is an IPv4 address on a running, non-tunnel
// interface. The address itself must also be neither link-local, loopback nor unset.
bool isLANCandidate(const NetworkInterfaceInfo& entry) {
    if (entry.isIPv6 || !entry.isUp || entry.isLoopback || entry.isPointToPoint) {
        return false;
    }
    if (hasExcludedPrefix(entry.name)) {
        return false;
    }
    const std::string_view address = entry.address;
    if (startsWith(address, "169.254.") || startsWith(address, "127.") || address == "0.0.0.0") {
        return false;
    }
    const auto numbers = dottedNumbers(address);
    if (numbers.size() != 4) {
        return false;
    }
    // Carrier-grade NAT's shared space, 100.64.0.0/10, is not reachable from the LAN.
    return !(numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127);
}

std::vector<LANCandidate> lanCandidates(const std::vector<NetworkInterfaceInfo>& interfaces) {
    std::vector<LANCandidate> result;
    for (const auto& entry : interfaces) {
        if (isLANCandidate(entry)) {
            result.push_back({entry.name, entry.address});
        }
    }
    return result;
}

// Lower is better. The name's family is cut off first and then the first run of digits in the rest
// counts: enp3s0 leaves "p3s0", which gives 3, so the slot number after it plays no part.
int rank(std::string_view name) {
    constexpr int unnumberedPort = 999;
    constexpr int other = 1000;
    std::string_view rest;
    if (startsWith(name, "eth")) {
        rest = name.substr(3);
    } else if (startsWith(name, "en") || startsWith(name, "wl")) {
        rest = name.substr(2);
    } else {
        return other;
    }
    // enx and wlx names carry the port's hardware address, not a number.
    if (rest.empty() || rest.front() == 'x') {
        return unnumberedPort;
    }
    const auto first = std::find_if(rest.begin(), rest.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    const auto last =
        std::find_if(first, rest.end(), [](unsigned char c) { return std::isdigit(c) == 0; });
    int number = 0;
    // A name without digits and a number too large for an int both land here.
    if (first == rest.end() || std::from_chars(first, last, number).ec != std::errc()) {
        return unnumberedPort;
    }
    // Capped so that a physical port with a huge number still sorts ahead of the names ranked
    // 1000.
    return std::min(number, unnumberedPort);
}

std::optional<NetworkInterfaceInfo> selectLANInterface(
    const std::vector<NetworkInterfaceInfo>& interfaces,
    const std::optional<std::string>& defaultRouteInterface,
    const std::optional<std::string>& preferredInterface,
    const std::optional<std::string>& stickyInterface) {
    std::vector<NetworkInterfaceInfo> candidates;
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(candidates),
                 isLANCandidate);
    // Pointers avoid copying the optionals. A wanted name that is absent or no longer a candidate,
    // such as a pinned adapter that was unplugged, falls through to the next wish instead of
    // failing the selection.
    for (const auto* wanted : {&preferredInterface, &stickyInterface, &defaultRouteInterface}) {
        if (!*wanted) {
            continue;
        }
        auto match = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const auto& entry) { return entry.name == **wanted; });
        if (match != candidates.end()) {
            return *match;
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // The stable sort keeps the list's order between equal ranks: enp3s0 and enp3s1 both rank 3,
    // so the one listed first wins, and wlp2s0 with rank 2 goes before both.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return rank(a.name) < rank(b.name); });
    return candidates.front();
}

// True when no IPv4 candidate exists but a usable interface has a global IPv6 address. The list
// must have been taken with IPv6 included, otherwise it holds no entry that can match.
bool hasGlobalIPv6Only(const std::vector<NetworkInterfaceInfo>& interfaces) {
    if (std::any_of(interfaces.begin(), interfaces.end(), isLANCandidate)) {
        return false;
    }
    return std::any_of(interfaces.begin(), interfaces.end(), [](const auto& entry) {
        // Global unicast addresses lie in 2000::/3, so their text starts with 2 or 3:
        // "2001:db8::1" matches, while link-local "fe80::1" and unique local "fd00::1" do not.
        return entry.isIPv6 && entry.isUp && !entry.isLoopback && !entry.isPointToPoint &&
               !hasExcludedPrefix(entry.name) && !entry.address.empty() &&
               (entry.address.front() == '2' || entry.address.front() == '3');
    });
}

// Nothing is returned when at least one LAN candidate exists. An empty list gives noNetwork.
std::optional<NetworkUnavailableReason> unavailableReason(
    const std::vector<NetworkInterfaceInfo>& interfaces) {
    if (std::any_of(interfaces.begin(), interfaces.end(), isLANCandidate)) {
        return std::nullopt;
    }
    return hasGlobalIPv6Only(interfaces) ? NetworkUnavailableReason::ipv6Only
                                         : NetworkUnavailableReason::noNetwork;
}

LANDiagnostics lanDiagnostics(const std::optional<std::optional<std::string>>& defaultRoute,
                              const std::optional<std::string>& stickyInterface) {
    const auto interfaces = currentInterfaces(false);
    LANDiagnostics result;
    result.candidates = lanCandidates(interfaces);
    // The cached route may still be empty on the first call, since its look-up has only been
    // queued; the choice then falls to the sticky interface or the rank unless one is pinned.
    const auto route = defaultRoute ? *defaultRoute : cachedDefaultRouteInterface();
    if (auto chosen =
            selectLANInterface(interfaces, route, preferredInterface(), stickyInterface)) {
        result.primary = LANCandidate{chosen->name, chosen->address};
    }
    return result;
}

std::optional<std::string> readRoutingTable() {
    std::ifstream file("/proc/net/route");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each row is split on white space into its first eight columns; shorter rows are skipped. A row
// "eth0 00000000 0101A8C0 0003 0 0 100 00000000" is a default route that is up, with metric 100,
// and loses to a similar row with metric 50.
std::optional<std::string> parseDefaultRouteInterface(std::string_view routeTable) {
    constexpr unsigned routeUp = 0x1;  // RTF_UP
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >>
              mask)) {
            continue;
        }
        unsigned flagBits = 0;
        unsigned long metricValue = 0;
        // Flags are hexadecimal and the metric is decimal. The header's "Flags" parses as hex F,
        // so it is the word "Metric" that fails and drops that line.
        if (std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16).ec !=
                std::errc() ||
            std::from_chars(metric.data(), metric.data() + metric.size(), metricValue).ec !=
                std::errc()) {
            continue;  // the header line, or a malformed one
        }
        if (destination != "00000000" || mask != "00000000" || (flagBits & routeUp) == 0) {
            continue;
        }
        // Strictly less, so the earlier row wins between equal metrics.
        if (!best || metricValue < bestMetric) {
            best = name;
            bestMetric = metricValue;
        }
    }
    return best;
}

std::optional<std::string> defaultRouteInterface() {
    auto& state = routeState();
    // The reader is copied out so that the lock is not held during a read that may take the whole
    // time-out; cached look-ups go on meanwhile.
    RouteTableReader reader;
    {
        std::lock_guard guard(state.lock);
        reader = state.reader;
    }
    // The reader runs on a thread of its own, so that a table that never answers costs this
    // caller the time-out and no more.
    auto table = runDetached([reader] { return reader(); });
    std::optional<std::string> result;
    // On a time-out the future is dropped and the detached thread runs on, its late answer going
    // nowhere.
    if (table.wait_for(routeLookupTimeout) != std::future_status::ready) {
        Log::pairing.notice("[NetworkInfo] default route look-up timed out after {} ms",
                            routeLookupTimeout.count());
    } else {
        try {
            if (auto text = table.get()) {
                result = parseDefaultRouteInterface(*text);
            }
        } catch (const std::exception& error) {
            Log::pairing.error("[NetworkInfo] default route look-up failed: {}", error.what());
        }
    }
    std::lock_guard guard(state.lock);
    // A time-out or a failure is stored as no route too, with a fresh time, so cached callers do
    // not queue another look-up until the lifetime has passed. Clearing refreshing lets the next
    // stale read queue one.
    state.value = result;
    state.fetchedAt = state.clock();
    state.refreshing = false;
    return result;
}

std::optional<std::string> cachedDefaultRouteInterface() {
    auto& state = routeState();
    std::optional<std::string> value;
    {
        std::lock_guard guard(state.lock);
        value = state.value;
        // With a route stored at clock 100, a read at 129 returns it as fresh. A read at 130 still
        // returns the old value but queues a look-up.
        if (state.fetchedAt && state.clock() - *state.fetchedAt < routeCacheLifetimeSeconds) {
            return value;
        }
        // One queued refresh is enough; further stale reads return the old value until it ends.
        if (state.refreshing) {
            return value;
        }
        state.refreshing = true;
    }
    // Queued after the lock is released, because the look-up takes the same lock to read the
    // reader and to store its result.
    state.queue.async([] { defaultRouteInterface(); });
    return value;
}

std::future<std::optional<std::string>> refreshDefaultRoute() {
    // Two threads take part: this one waits for the look-up, which starts another for the reader.
    // The result reaches the cache even when the future is dropped.
    return runDetached([] { return defaultRouteInterface(); });
}

// The name is returned as stored, whether or not such an interface exists now; selectLANInterface
// does that check.
std::optional<std::string> preferredInterface() {
    auto name = UserDefaults::shared().string(std::string(preferredInterfaceKey));
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return name;
}

void setPreferredInterface(const std::optional<std::string>& name) {
    // An empty name removes the key, just as no name does, which clears the pin.
    if (name && !name->empty()) {
        UserDefaults::shared().setString(std::string(preferredInterfaceKey), *name);
    } else {
        UserDefaults::shared().remove(std::string(preferredInterfaceKey));
    }
}

std::string bonjourHost(const std::optional<std::string>& localHostName) {
    std::string name;
    if (localHostName && !trimmed(*localHostName).empty()) {
        name = std::string(trimmed(*localHostName));
    } else {
        char buffer[256] = {};
        // One byte is held back so that the zeroed buffer stays terminated even if the system cuts
        // a long name without adding a terminator.
        if (::gethostname(buffer, sizeof buffer - 1) != 0) {
            return std::string(fallbackBonjourHost);
        }
        name = buffer;
    }
    // "studio" becomes "studio.local", and "studio.local" is left as it is.
    if (name.ends_with(".local")) {
        return name;
    }
    return name + ".local";
}

void setRouteTableReader(RouteTableReader reader) {
    auto& state = routeState();
    std::lock_guard guard(state.lock);
    // A look-up already under way keeps the reader that it copied.
    state.reader = reader ? std::move(reader) : RouteTableReader(readRoutingTable);
}

void setRouteCacheClock(MonotonicClock clock) {
    auto& state = routeState();
    std::lock_guard guard(state.lock);
    // The clock is called with the state's lock held, so it must not call back into the functions
    // that use the route cache.
    state.clock = clock ? std::move(clock) : systemMonotonicClock();
}

// A look-up already running is not stopped and may still store its result after this.
void resetRouteCache() {
    auto& state = routeState();
    std::lock_guard guard(state.lock);
    state.value.reset();
    state.fetchedAt.reset();
    state.refreshing = false;
}

}  // namespace lumetra::NetworkInfo
