/*
 * Checks how the address offered on the local network is chosen: which interfaces qualify, how
 * they rank, and how a pinned name, the last one used and the default route override the rank.
 * These parts work on plain lists and text, so table-driven cases cover them. The route cache, its
 * clock and its table reader are shared by the whole process, so tests that change them reset them
 * afterwards. The cache tests use a virtual clock and a reader that blocks until released, which
 * lets them observe a look-up that is still running.
 */
#include "Pairing/NetworkInfo.h"

#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using List = std::vector<NetworkInterfaceInfo>;
using Name = std::optional<std::string>;

// A usable entry by default: the flags are set so that only the name and the address decide. The
// values are positional and must follow the struct's field order; v6 differs in the last flag
// alone.
NetworkInterfaceInfo v4(std::string name, std::string address) {
    return {std::move(name), std::move(address), true, false, false, false};
}
NetworkInterfaceInfo v6(std::string name, std::string address) {
    return {std::move(name), std::move(address), true, false, false, true};
}

// Reduces the selected entry to its name, so that no selection compares as an empty optional.
Name chosen(const List& list, Name route, Name preferred, Name sticky) {
    auto entry = NetworkInfo::selectLANInterface(list, route, preferred, sticky);
    return entry ? Name(entry->name) : std::nullopt;
}

// A name takes effect only if it is among the candidates; otherwise the next rule decides. With
// wlan9 pinned and eth7 sticky, both absent from the list, the route's en1 is taken, and with a
// route of tun0 as well the rank picks en0.
TEST(NetworkInfo, TheChoiceFollowsPinnedThenStickyThenRouteThenRank) {
    const List two{v4("en0", "192.168.1.20"), v4("en1", "10.0.0.5")};
    const List linux{v4("br0", "192.168.5.1"), v4("wlp2s0", "192.168.1.30"),
                     v4("enp3s0", "10.0.0.7")};
    struct Case {
        const char* name;
        List list;
        Name route, preferred, sticky, expected;
    };
    // In the Linux list wlp2s0 beats enp3s0 because its number is lower, 2 against 3, and br0
    // comes after both although it is listed first. A route through utun3 is ignored since a
    // tunnel is no candidate.
    const std::vector<Case> cases{
        {"lowest en first", two, {}, {}, {}, "en0"},
        {"default route", two, "en1", {}, {}, "en1"},
        {"sticky over route", two, "en1", {}, "en0", "en0"},
        {"pinned over sticky", two, {}, "en1", "en0", "en1"},
        {"pinned missing falls to sticky", two, "en0", "wlan9", "en1", "en1"},
        {"pinned and sticky missing fall to route", two, "en1", "wlan9", "eth7", "en1"},
        {"all missing fall to rank", two, "tun0", "wlan9", "eth7", "en0"},
        {"route that is no candidate",
         {v4("utun3", "10.8.0.2"), v4("en4", "192.168.0.4")},
         "utun3",
         {},
         {},
         "en4"},
        {"numbered port before bridge",
         {v4("bridge100", "192.168.2.1"), v4("en12", "172.16.0.9")},
         {},
         {},
         {},
         "en12"},
        {"bridges tie in list order",
         {v4("bridge100", "192.168.2.1"), v4("bridge0", "192.168.3.1")},
         {},
         {},
         {},
         "bridge100"},
        {"linux ports rank by number", linux, {}, {}, {}, "wlp2s0"},
        {"linux route", linux, "enp3s0", {}, {}, "enp3s0"},
        {"eth before a hardware-named port",
         {v4("enx00e04c680001", "10.1.1.1"), v4("eth3", "10.2.2.2")},
         {},
         {},
         {},
         "eth3"},
        {"nothing usable", {v4("docker0", "172.17.0.1"), v4("lo", "127.0.0.1")}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(c.list, c.route, c.preferred, c.sticky), c.expected) << c.name;
    }
}

// The lowest rank wins, so the values set the order of preference: numbered ports, then ports
// without a usable number, then bridges and bonds.
TEST(NetworkInfo, RankPutsPhysicalPortsFirst) {
    struct Case {
        const char* name;
        int rank;
    };
    // The number is the first one after the known prefix: enp3s0 gives 3 and ens33 gives 33. Names
    // built from a hardware address, a bare en and the overlong eth99999 share 999, which keeps
    // them ahead of the bridges at 1000.
    for (auto c :
         {Case{"en0", 0}, Case{"en7", 7}, Case{"eth1", 1}, Case{"eno2", 2}, Case{"enp3s0", 3},
          Case{"ens33", 33}, Case{"wlp2s0", 2}, Case{"wlan0", 0}, Case{"enx00e04c680001", 999},
          Case{"wlx001122334455", 999}, Case{"en", 999}, Case{"eth99999", 999},
          Case{"bridge0", 1000}, Case{"br0", 1000}, Case{"bond0", 1000}}) {
        EXPECT_EQ(NetworkInfo::rank(c.name), c.rank) << c.name;
    }
}

TEST(NetworkInfo, OnlyUsableIPv4AddressesAreCandidates) {
    struct Case {
        NetworkInterfaceInfo entry;
        bool candidate;
    };
    // The three altered entries each change one flag of an entry that is accepted below, so a
    // rejection can come only from that flag.
    auto down = v4("en0", "192.168.1.2");
    down.isUp = false;
    auto loopback = v4("en0", "192.168.1.2");
    loopback.isLoopback = true;
    auto pointToPoint = v4("en0", "192.168.1.2");
    pointToPoint.isPointToPoint = true;
    const std::vector<Case> cases{
        {v4("en0", "192.168.1.2"), true},
        {v4("en0", "100.63.0.1"), true},
        {v4("en0", "100.128.0.1"), true},
        {v4("en0", "100.64.0.1"), false},
        {v4("en0", "100.127.255.254"), false},
        {v4("en0", "169.254.10.3"), false},
        {v4("en0", "127.0.0.1"), false},
        {v4("en0", "0.0.0.0"), false},
        {v4("en0", "10.0.0"), false},
        {v4("en0", "10.0.x.1"), false},
        {v6("en0", "2001:db8::5"), false},
        {down, false},
        {loopback, false},
        {pointToPoint, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkInfo::isLANCandidate(c.entry), c.candidate) << c.entry.address;
    }
    // The address would be accepted on en0, so here the name alone rules the entry out.
    for (const char* name :
         {"utun0", "awdl0", "llw0", "anpi0", "ppp0", "lo0", "lo", "docker0", "veth1a2b", "virbr0",
          "br-5f2e", "wg0", "tailscale0", "tun0", "tap1", "vboxnet0", "zt7nnig26"}) {
        EXPECT_FALSE(NetworkInfo::isLANCandidate(v4(name, "192.168.50.2"))) << name;
    }
}

TEST(NetworkInfo, CandidatesKeepListOrder) {
    // wlp2s0 must stay ahead of en0 although en0 has the lower rank, because ranking belongs to
    // the selection and not to this list.
    const List list{v4("wlp2s0", "192.168.1.30"), v4("docker0", "172.17.0.1"),
                    v6("wlp2s0", "fe80::1"), v4("en0", "10.0.0.5")};
    EXPECT_EQ(NetworkInfo::lanCandidates(list),
              (std::vector<LANCandidate>{{"wlp2s0", "192.168.1.30"}, {"en0", "10.0.0.5"}}));
}

TEST(NetworkInfo, UnavailableReasonTellsIPv6OnlyFromNoNetwork) {
    struct Case {
        const char* name;
        List list;
        std::optional<NetworkUnavailableReason> reason;
    };
    auto vpn6 = v6("utun2", "2001:db8::9");
    // A global IPv6 address counts only on an interface that would itself qualify, so the same
    // kind of address on utun2 reads as no network. Once there is an IPv4 candidate no reason is
    // given, whatever IPv6 addresses exist.
    const std::vector<Case> cases{
        {"global IPv6 only", {v6("en0", "2001:db8::5")}, NetworkUnavailableReason::ipv6Only},
        {"link-local only", {v6("en0", "fe80::1%en0")}, NetworkUnavailableReason::noNetwork},
        {"IPv6 on a tunnel", {vpn6}, NetworkUnavailableReason::noNetwork},
        {"empty", {}, NetworkUnavailableReason::noNetwork},
        {"a candidate", {v6("en0", "2001:db8::5"), v4("en0", "192.168.1.2")}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkInfo::unavailableReason(c.list), c.reason) << c.name;
        // Both functions are checked on each list so that they cannot drift apart.
        EXPECT_EQ(NetworkInfo::hasGlobalIPv6Only(c.list),
                  c.reason == NetworkUnavailableReason::ipv6Only)
            << c.name;
    }
}

// The text has the layout of Linux's /proc/net/route, with tab-separated columns and addresses and
// flags in hexadecimal.
TEST(NetworkInfo, TheRoutingTableGivesTheLowestMetricDefaultRoute) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string table;
        Name expected;
    };
    // Metric 100 must win over 600 although it is listed second. In the case of the route that is
    // down, flags 0002 lack the lowest bit, which marks a route as up; its metric of 0 would win
    // if the flag were not checked.
    const std::vector<Case> cases{
        {"one default",
         header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"lowest metric wins",
         header + "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                  "enp3s0\t00000000\t010010AC\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "enp3s0"},
        {"a route that is down is skipped",
         header + "eth1\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                  "eth2\t00000000\t0101A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n",
         "eth2"},
        {"no default",
         header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         {}},
        {"header only", header, {}},
        {"garbage", "interface: en0\n\n  \n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkInfo::parseDefaultRouteInterface(c.table), c.expected) << c.name;
    }
}

// The route cache on a virtual clock, with a routing table the test controls.
struct RouteCacheFixture : ::testing::Test {
    // Guards the fields below, which the test's thread and the thread that runs the reader both
    // use.
    std::mutex mutex;
    // Used in both directions: the reader announces that it has started, and the test announces
    // that it may finish.
    std::condition_variable changed;
    bool released = false;
    int reads = 0;
    double now = 500;

    // The cache is emptied before the hooks go in, so a value left by an earlier test cannot
    // satisfy the first read.
    RouteCacheFixture() {
        NetworkInfo::resetRouteCache();
        NetworkInfo::setRouteCacheClock([this] {
            std::lock_guard guard(mutex);
            return now;
        });
        // Counts the run before it blocks, so a test can wait until a look-up is truly in flight.
        // The wait gives up the mutex, which matters because the clock hook needs the same mutex
        // while the reader is held.
        NetworkInfo::setRouteTableReader([this]() -> std::optional<std::string> {
            std::unique_lock lock(mutex);
            ++reads;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            return "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                   "eth4\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n";
        });
    }
    ~RouteCacheFixture() override {
        // Must come first: a reader still blocked would otherwise hold up the wait below until its
        // deadline, and go on using members that are about to be destroyed.
        release();
        // Let a run still in flight store its result before the next test resets the cache.
        waitForCachedValue();
        // Both hooks capture this fixture, so they are removed before it goes away.
        NetworkInfo::setRouteTableReader(nullptr);
        NetworkInfo::setRouteCacheClock(nullptr);
        NetworkInfo::resetRouteCache();
    }

    void release() {
        std::lock_guard guard(mutex);
        // Stays set, so later runs of the reader in the same test pass straight through.
        released = true;
        changed.notify_all();
    }
    void waitForReads(int count) {
        std::unique_lock lock(mutex);
        // Gives up after 5 s without failing; the tests check the count themselves.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return reads >= count; });
    }
    int readCount() {
        std::lock_guard guard(mutex);
        return reads;
    }
    Name waitForCachedValue() {
        // Measured on the real clock, since the virtual one moves only when a test advances it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Name value;
        // The result arrives on another thread, so the cache is polled. A poll can itself start a
        // run when the cache is empty or stale.
        while (!(value = NetworkInfo::cachedDefaultRouteInterface()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return value;
    }
    void advance(double seconds) {
        std::lock_guard guard(mutex);
        now += seconds;
    }
};

TEST_F(RouteCacheFixture, AStaleReadStartsOneBackgroundRunAndNeverBlocks) {
    // The cache is empty, so the call returns nothing at once and starts the run in the
    // background.
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), std::nullopt);
    waitForReads(1);
    // While the run is in flight: nothing yet, and no second run.
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), std::nullopt);
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), std::nullopt);
    release();
    EXPECT_EQ(waitForCachedValue(), "eth4");
    EXPECT_EQ(readCount(), 1);
    // Fresh for 30 s: served from the cache.
    advance(29.5);
    // The virtual time is now 529.5 and the value dates from 500, so its age of 29.5 s is still
    // within the limit.
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), "eth4");
    EXPECT_EQ(readCount(), 1);
    // Stale: the old value at once, and one new run.
    advance(1);
    // One second later the age is 30.5 s. The caller still gets the old value instead of waiting
    // for the new run.
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), "eth4");
    waitForReads(2);
    EXPECT_EQ(readCount(), 2);
}

TEST_F(RouteCacheFixture, RefreshUpdatesTheCache) {
    // Needed before the refresh, because get waits for the reader and nothing else would let it
    // go.
    release();
    auto refreshed = NetworkInfo::refreshDefaultRoute();
    EXPECT_EQ(refreshed.get(), "eth4");
    EXPECT_EQ(NetworkInfo::cachedDefaultRouteInterface(), "eth4");
    // Still one read, which shows that the call after the refresh was served from the cache.
    EXPECT_EQ(readCount(), 1);
}

// A routing table that never answers (a FIFO without a writer) costs the caller the time-out,
// and the failure is cached like a missing route.
TEST(NetworkInfoRouteLookup, ATableThatNeverAnswersTimesOut) {
    testing::TempDir folder;
    const auto fifo = folder / "route";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    NetworkInfo::resetRouteCache();
    // Opening a FIFO for reading blocks until a writer opens it, which stands for a table that
    // hangs. The path is captured by value, since the look-up gives up while this reader is still
    // running.
    NetworkInfo::setRouteTableReader([fifo]() -> std::optional<std::string> {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    });
    testing::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetworkInfo::defaultRouteInterface(), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call really waited for the table; the upper one leaves 3 s
    // for a slow machine.
    EXPECT_GE(waited, NetworkInfo::routeLookupTimeout);
    EXPECT_LT(waited, NetworkInfo::routeLookupTimeout + std::chrono::seconds(3));
    EXPECT_EQ(log.count(LogCategory::pairing, "[NetworkInfo] default route look-up timed out"), 1u);
    // Release the blocked reader so that its thread ends.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    if (writer >= 0) {
        ::close(writer);
    }
    NetworkInfo::setRouteTableReader(nullptr);
    NetworkInfo::resetRouteCache();
}

TEST(NetworkInfo, TheRealRoutingTableCanBeRead) {
    // Without this the look-up could be answered from the cache and the real table would not be
    // read.
    NetworkInfo::resetRouteCache();
    // Whatever this machine routes, the look-up answers within its time-out.
    const auto route = NetworkInfo::defaultRouteInterface();
    // A machine without a default route is a valid outcome, so only a name that is present is
    // checked.
    if (route) {
        EXPECT_FALSE(route->empty());
    }
    for (const auto& entry : NetworkInfo::currentInterfaces(true)) {
        EXPECT_FALSE(entry.name.empty());
        EXPECT_FALSE(entry.address.empty());
    }
    // Keeps this machine's own route from reaching later tests through the cache.
    NetworkInfo::resetRouteCache();
}

TEST(NetworkInfo, ThePinnedInterfaceLivesInTheUserDefaults) {
    testing::TempDir folder;
    // Backed by a file in the temporary folder, so the user's own settings are not touched. The
    // folder is declared first and is therefore removed last.
    auto defaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    UserDefaults::setShared(defaults);
    EXPECT_EQ(NetworkInfo::preferredInterface(), std::nullopt);
    NetworkInfo::setPreferredInterface("wlp2s0");
    EXPECT_EQ(NetworkInfo::preferredInterface(), "wlp2s0");
    EXPECT_EQ(defaults->string("lumetra.network.preferredInterface"), "wlp2s0");
    NetworkInfo::setPreferredInterface("");
    // Clearing the choice removes the key itself, not just its value.
    EXPECT_FALSE(defaults->contains("lumetra.network.preferredInterface"));
    EXPECT_EQ(NetworkInfo::preferredInterface(), std::nullopt);
    // Written past the setter, so that the getter is tested on a value the setter would not have
    // stored.
    defaults->setString("lumetra.network.preferredInterface", "");
    EXPECT_EQ(NetworkInfo::preferredInterface(), std::nullopt);
    NetworkInfo::setPreferredInterface("eth0");
    NetworkInfo::setPreferredInterface(std::nullopt);
    EXPECT_FALSE(defaults->contains("lumetra.network.preferredInterface"));
    // Pending changes are written while the folder still exists, and only then is the shared
    // instance taken away from the tests that follow.
    defaults->flush();
    UserDefaults::setShared(nullptr);
}

TEST(NetworkInfo, BonjourHostEndsInLocal) {
    // The buffer starts zeroed and gethostname is offered one byte less than its size, so even a
    // name cut short ends in a zero.
    char buffer[256] = {};
    ASSERT_EQ(::gethostname(buffer, sizeof buffer - 1), 0);
    const std::string system = buffer;
    // The blanks around the name are trimmed before the suffix is added; a name that already ends
    // in .local, as below, does not get it twice.
    EXPECT_EQ(NetworkInfo::bonjourHost("  Studio-Mac \t"), "Studio-Mac.local");
    EXPECT_EQ(NetworkInfo::bonjourHost("Studio.local"), "Studio.local");
    EXPECT_EQ(NetworkInfo::bonjourHost(""),
              system.ends_with(".local") ? system : system + ".local");
    // A name of blanks alone is treated like no name, and both fall back to the same host.
    EXPECT_EQ(NetworkInfo::bonjourHost("   "), NetworkInfo::bonjourHost(std::nullopt));
}

}  // namespace
}  // namespace lumetra
