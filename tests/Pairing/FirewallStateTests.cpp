#include "Pairing/FirewallState.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/FakeBusService.h"
#include "TestSupport/FakeSystemd.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Port = FirewallState::Port;

// The tests index into the result by this order, and the summaries list the ports in it too. The
// middle entry is a true range, so that partial coverage can be told from full coverage; the
// others are single ports, written with equal ends.
const std::vector<Port> appPorts{{"tcp", 8443, 8443}, {"udp", 10000, 10200}, {"tcp", 9090, 9090}};

// The stream is a temporary, so it is flushed and closed at the end of its statement and a read
// that follows sees the whole text. The parent folders come first because opening a file does not
// create them.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Answers each tool by its path and first argument; anything else did not start.
struct FakeTools {
    // Keyed by the tool's path, a space and its third argument: "nft -j list ruleset" run from
    // /usr/sbin is looked up as "/usr/sbin/nft ruleset".
    std::map<std::string, SubprocessRunner::Result> answers;
    std::vector<std::string> calls;
    // The returned function holds a pointer to this object, so the FakeTools must stay in place
    // and alive as long as the function may be called.
    SubprocessRunner::Function function() {
        return [this](const std::string& path, const std::vector<std::string>& arguments,
                      const SubprocessRunner::Options&) -> std::optional<SubprocessRunner::Result> {
            // With fewer than three arguments the key is just the path and a trailing space, which
            // keeps the index in range.
            const std::string key = path + " " + (arguments.size() > 2 ? arguments[2] : "");
            // Recorded before the look-up, so a call without a scripted answer is counted as well.
            // An empty list therefore proves that no tool was tried.
            calls.push_back(key);
            const auto found = answers.find(key);
            if (found == answers.end()) {
                return std::nullopt;
            }
            return found->second;
        };
    }
};

// nft -j list ruleset of: table inet filter { chain input { type filter hook input priority 0;
// policy drop; iif lo accept; tcp dport 8443 accept; } }
constexpr std::string_view dropWithWebCamera = R"({"nftables": [
  {"metainfo": {"version": "1.0.6", "json_schema_version": 1}},
  {"table": {"family": "inet", "name": "filter", "handle": 1}},
  {"chain": {"family": "inet", "table": "filter", "name": "input", "handle": 1, "type": "filter",
             "hook": "input", "prio": 0, "policy": "drop"}},
  {"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 2, "expr": [
    {"match": {"op": "==", "left": {"meta": {"key": "iif"}}, "right": "lo"}}, {"accept": null}]}},
  {"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 3, "expr": [
    {"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}},
               "right": 8443}}, {"accept": null}]}},
  {"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 4, "expr": [
    {"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}},
               "right": {"range": [10000, 10100]}}}, {"accept": null}]}}
]})";

// Runs the parser on the ruleset above and then on an edited copy, so that the two results differ
// only through the policy and the port let in.
TEST(FirewallState, ReadsNftablesRules) {
    const auto state = FirewallState::parseNftables(dropWithWebCamera, appPorts);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->enabled);
    EXPECT_FALSE(state->blockAll) << "the web-camera port is let in";
    // The input policy is drop, which gives no reply to a refused packet; the reject variant below
    // turns this flag off.
    EXPECT_TRUE(state->stealth);
    ASSERT_TRUE(state->ports);
    EXPECT_EQ(state->ports->size(), 3u);
    EXPECT_TRUE((*state->ports)[0].open);
    // The rule lets in 10000-10100 while the app needs 10000-10200, so ports 10101 to 10200 would
    // still be refused. A range counts as open only when it is covered in full.
    EXPECT_FALSE((*state->ports)[1].open) << "the rule covers only part of the range";
    EXPECT_FALSE((*state->ports)[2].open);
    EXPECT_EQ(state->summary(),
              "Firewall: on (nftables) · block all: no · stealth: yes · ports: "
              "8443/tcp open, 10000-10200/udp closed, 9090/tcp closed");

    // The lengths passed to replace are those of the searched text, quotes included: 6 for the
    // policy and 13 for the right-hand side with its port. If the JSON above is respaced, find
    // fails and replace throws.
    std::string rejecting(dropWithWebCamera);
    rejecting.replace(rejecting.find("\"drop\""), 6, "\"reject\"");
    rejecting.replace(rejecting.find("\"right\": 8443"), 13, "\"right\": 8444");
    const auto rejects = FirewallState::parseNftables(rejecting, appPorts);
    ASSERT_TRUE(rejects);
    // With 8443 changed to 8444 no accept rule covers an app port in full. The loopback rule and
    // the partial udp range remain, and neither keeps blockAll from being set.
    EXPECT_TRUE(rejects->blockAll);
    EXPECT_FALSE(rejects->stealth);

    // A missing answer differs from a state that says off: the parser gives no state here, and the
    // full read goes on to decide what that means.
    EXPECT_FALSE(FirewallState::parseNftables(R"({"nftables": [{"table": {}}]})", appPorts))
        << "no input hook: not active";
    EXPECT_FALSE(FirewallState::parseNftables("not json", appPorts));
    EXPECT_FALSE(FirewallState::parseNftables(R"({"nftables": 3})", appPorts));
}

// Each case sets up files, tool answers and systemd units, then compares the summary of one full
// read. Together they fix which source wins and when the answer is off rather than unknown.
TEST(FirewallState, ReadsTheFrontEndsInOrder) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon could not start a private bus";
    using Units = std::optional<std::map<std::string, std::string>>;
    struct Case {
        const char* name;
        // Paths are relative to the temporary root that is handed to the reader in place of the
        // file system's own root.
        std::map<std::string, std::string> files;
        std::map<std::string, SubprocessRunner::Result> tools;
        // The units systemd has loaded and their states; none: no systemd on the bus.
        Units units;
        // Empty when the reader must give no answer at all, which is not the same as a summary
        // that says off.
        std::optional<std::string> summary;
    };
    // The tool started but exited with status 1. That is a different input from a tool missing
    // from the answers, which did not start.
    const SubprocessRunner::Result refused{1, "Operation not permitted"};
    const Units ufwActive = std::map<std::string, std::string>{{"ufw.service", "active"}};
    // ufw counts as on only when its file says ENABLED=yes and its unit is active; either one
    // alone gives off. If the file says yes but systemd cannot be asked, the result stays open
    // unless nft can settle it. A refused nft works alike: an active nftables unit means on with
    // unknown ports, a failed unit means off, and no systemd means no answer.
    const std::vector<Case> cases{
        {"ufw on, dropping",
         {{"etc/ufw/ufw.conf", "# comment\nENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n"}},
         {},
         ufwActive,
         "Firewall: on (ufw) · block all: yes · stealth: yes · ports: unknown (rules need root)"},
        {"ufw on, rejecting",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=REJECT\n"}},
         {},
         ufwActive,
         "Firewall: on (ufw) · block all: yes · stealth: no · ports: unknown (rules need root)"},
        {"ufw on, accepting",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=ACCEPT\n"}},
         {},
         ufwActive,
         "Firewall: on (ufw) · block all: no · stealth: no · ports: unknown (rules need root)"},
        {"ufw active but not configured on",
         {{"etc/ufw/ufw.conf", "ENABLED=no\n"}},
         {},
         ufwActive,
         "Firewall: off (no ufw, firewalld or nftables)"},
        {"ufw configured but its unit stopped",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"}},
         {},
         std::map<std::string, std::string>{{"ufw.service", "inactive"}},
         "Firewall: off (no ufw, firewalld or nftables)"},
        {"ufw configured, its unit never loaded",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"}},
         {},
         std::map<std::string, std::string>{},
         "Firewall: off (no ufw, firewalld or nftables)"},
        {"ufw configured, no systemd", {{"etc/ufw/ufw.conf", "ENABLED=yes\n"}}, {}, {}, {}},
        {"ufw configured, no systemd, nft readable",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"}},
         {{"/usr/sbin/nft ruleset", {0, std::string(dropWithWebCamera)}}},
         {},
         "Firewall: on (nftables) · block all: no · stealth: yes · ports: 8443/tcp open, "
         "10000-10200/udp closed, 9090/tcp closed"},
        {"nft refused, unit active",
         {},
         {{"/usr/sbin/nft ruleset", refused}},
         std::map<std::string, std::string>{{"nftables.service", "active"}},
         "Firewall: on (nftables) · block all: no · stealth: no · ports: unknown (rules need "
         "root)"},
        {"nft refused, unit failed",
         {},
         {{"/usr/sbin/nft ruleset", refused}},
         std::map<std::string, std::string>{{"nftables.service", "failed"}},
         "Firewall: off (no ufw, firewalld or nftables)"},
        {"nft refused, no systemd", {}, {{"/usr/sbin/nft ruleset", refused}}, {}, {}},
        {"nothing, no systemd", {}, {}, {}, "Firewall: off (no ufw, firewalld or nftables)"},
        {"an empty ruleset",
         {},
         {{"/usr/sbin/nft ruleset", {0, R"({"nftables": []})"}}},
         {},
         "Firewall: off (no ufw, firewalld or nftables)"},
    };
    // The cases without systemd first, then one stand-in whose units change per case.
    std::optional<testing::FakeSystemd> systemd;
    for (const bool withSystemd : {false, true}) {
        for (const auto& c : cases) {
            if (c.units.has_value() != withSystemd) {
                continue;
            }
            // Made at the first case that needs it and then reused, with its states replaced for
            // each case.
            if (withSystemd && !systemd) {
                systemd.emplace(bus, testing::FakeSystemd::States{},
                                std::vector<std::string>{"ufw.service", "nftables.service"});
                ASSERT_TRUE(systemd->ready());
            }
            if (systemd) {
                systemd->setStates(*c.units);
            }
            // A fresh root for each case, so that a ufw.conf from an earlier case cannot turn ufw
            // on in a later one.
            testing::TempDir root;
            for (const auto& [path, text] : c.files) {
                write(root.path() / path, text);
            }
            FakeTools tools;
            tools.answers = c.tools;
            // No firewalld on the bus.
            const auto state =
                FirewallState::read(appPorts, tools.function(), root.path(), bus.address());
            // The state is mapped to its summary or to nothing, so a missing answer can be
            // compared directly with a missing expectation.
            EXPECT_EQ(state ? std::optional(state->summary()) : std::nullopt, c.summary) << c.name;
        }
    }
    // No bus at all: as without systemd.
    testing::TempDir root;
    // The file alone says that ufw is on. With no bus to confirm the unit and no nft answer, the
    // read must decline to answer instead of reporting off.
    write(root.path() / "etc/ufw/ufw.conf", "ENABLED=yes\n");
    FakeTools none;
    EXPECT_FALSE(FirewallState::read(appPorts, none.function(), root.path(),
                                     "unix:path=" + (root.path() / "no-bus").string()));
}

// Real nft rules in a network namespace of a child's own: input dropped, the web-camera port
// let in.
TEST(FirewallState, ReadsRealNftRulesInANamespace) {
    testing::TempDir folder;
    // The child gets the folder's path as an argument and leaves its findings in a file named
    // report there, which is how its result comes back besides the exit status.
    const pid_t child =
        testing::spawnProcess(testing::testChildPath(), {"netns-firewall", folder.path().string()});
    ASSERT_GT(child, 0);
    const int status = testing::waitProcess(child);
    // Read before the checks on the status, so that each failure message can carry what the child
    // wrote.
    const std::string report = testing::readText(folder / "report");
    // The exit status below has a meaning only if the child ended by exiting and was not killed by
    // a signal.
    ASSERT_TRUE(WIFEXITED(status)) << report;
    // Status 77 skips the test with the report as the reason; other non-zero statuses fail it
    // further down.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << report;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;
    // The udp range here is not the one in appPorts, since the child reads with a port list of its
    // own.
    EXPECT_EQ(report,
              "summary Firewall: on (nftables) · block all: no · stealth: yes · ports: 8443/tcp "
              "open, 7900-8099/udp closed, 9090/tcp closed\n");
}

// Speaks for firewalld's information calls: the default zone, the zone an interface is bound
// to (any interface, when bound), and a zone's settings dictionary with its target and ports.
class FakeFirewalld {
public:
    // The ports are pairs of port text and protocol, such as {"10000-10200", "udp"}. That is the
    // order of firewalld's reply and the reverse of Port, where the protocol comes first.
    struct Zone {
        std::string target;
        std::vector<std::pair<std::string, std::string>> ports;
    };
    FakeFirewalld(const testing::PrivateBus& bus, std::map<std::string, Zone> zones,
                  std::string interfaceZone)
        : zones_(std::move(zones)), interfaceZone_(std::move(interfaceZone)) {
        // Registered in the body, once the zones and the interface's zone are set, because the
        // handlers read both. The service is given this object's address as its user data, so the
        // object must not be copied or moved afterwards.
        service_.emplace(bus, "org.fedoraproject.FirewallD1", "/org/fedoraproject/FirewallD1",
                         std::initializer_list<testing::FakeBusService::Interface>{
                             {"org.fedoraproject.FirewallD1", main},
                             {"org.fedoraproject.FirewallD1.zone", zone}},
                         this);
    }
    bool ready() const { return service_->ready(); }

private:
    static int defaultZone(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "s", "public");
    }
    // The interface name is read, which also checks the argument's type, but it does not affect
    // the reply.
    static int zoneOfInterface(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return -EINVAL;
        return sd_bus_reply_method_return(
            message, "s", static_cast<FakeFirewalld*>(self)->interfaceZone_.c_str());
    }
    // Builds the reply by hand, since the list of ports has a length known only at run time. In
    // the chain of calls r keeps the first error and the later steps are passed over, so one check
    // of r at the end is enough.
    static int zoneSettings(sd_bus_message* message, void* self, sd_bus_error* error) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return -EINVAL;
        const auto& zones = static_cast<FakeFirewalld*>(self)->zones_;
        const auto found = zones.find(name);
        if (found == zones.end()) {
            // sd_bus_error_set returns a negative error number, and returning that makes sd-bus
            // send the named error to the caller.
            return sd_bus_error_set(error, "org.fedoraproject.FirewallD1.Exception",
                                    "INVALID_ZONE");
        }
        // Between keys firewalld sends besides, which the reader skips.
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(message, &reply);
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "{sv}");
        r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "services", "as", 1, "ssh");
        r = r < 0
                ? r
                : sd_bus_message_append(reply, "{sv}", "target", "s", found->second.target.c_str());
        // Opens the dictionary entry, its variant and the array of structs one by one, so that the
        // loop can append any number of ports, including none.
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'e', "sv");
        r = r < 0 ? r : sd_bus_message_append(reply, "s", "ports");
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'v', "a(ss)");
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "(ss)");
        for (const auto& [port, protocol] : found->second.ports) {
            r = r < 0 ? r : sd_bus_message_append(reply, "(ss)", port.c_str(), protocol.c_str());
        }
        // Closes the array of structs, the variant and the dictionary entry, in that order. The
        // outer array stays open for one more entry and is closed after it.
        for (int i = 0; i < 3; ++i) {
            r = r < 0 ? r : sd_bus_message_close_container(reply);
        }
        r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "forward", "b", 1);
        r = r < 0 ? r : sd_bus_message_close_container(reply);
        r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
        // Drops this function's own reference on success and on failure alike; a null reply, left
        // when creation failed, is accepted.
        sd_bus_message_unref(reply);
        return r;
    }
    // Static, because sd-bus refers to the table for as long as the object is registered. The
    // unprivileged flag lets a test that does not run as root call the methods.
    static constexpr sd_bus_vtable main[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("getDefaultZone", "", "s", defaultZone, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable zone[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("getZoneOfInterface", "s", "s", zoneOfInterface, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("getZoneSettings2", "s", "a{sv}", zoneSettings, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::map<std::string, Zone> zones_;
    std::string interfaceZone_;
    // Declared last and so destroyed first: the service goes away while the zones its handlers
    // read still exist.
    std::optional<testing::FakeBusService> service_;
};

TEST(FirewallState, ReadsFirewalldsZoneOverTheBusBeforeNftables) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon could not start a private bus";
    // The public range 9000-9089 ends one short of 9090, so that port must stay closed. The drop
    // and block zones differ in whether a refused packet gets a reply, which is what stealth
    // reports. The trusted zone lists no ports, yet its ACCEPT target opens them all.
    const std::map<std::string, FakeFirewalld::Zone> zones{
        {"public", {"default", {{"8443", "tcp"}, {"10000-10200", "udp"}, {"9000-9089", "tcp"}}}},
        {"drop", {"DROP", {}}},
        {"block", {"%%REJECT%%", {{"9090", "tcp"}}}},
        {"trusted", {"ACCEPT", {}}},
    };
    struct Case {
        const char* interfaceZone;
        std::optional<std::string> routeInterface;
        std::string summary;
    };
    const std::vector<Case> cases{
        {"", "eth0",
         "Firewall: on (firewalld) · block all: no · stealth: no · ports: 8443/tcp open, "
         "10000-10200/udp open, 9090/tcp closed"},
        {"drop", std::nullopt,
         "Firewall: on (firewalld) · block all: no · stealth: no · ports: 8443/tcp open, "
         "10000-10200/udp open, 9090/tcp closed"},
        {"drop", "eth0",
         "Firewall: on (firewalld) · block all: yes · stealth: yes · ports: 8443/tcp closed, "
         "10000-10200/udp closed, 9090/tcp closed"},
        {"block", "wlan0",
         "Firewall: on (firewalld) · block all: yes · stealth: no · ports: 8443/tcp closed, "
         "10000-10200/udp closed, 9090/tcp open"},
        {"trusted", "eth0",
         "Firewall: on (firewalld) · block all: no · stealth: no · ports: 8443/tcp open, "
         "10000-10200/udp open, 9090/tcp open"},
        {"unknown-zone", "eth0",
         "Firewall: on (firewalld) · block all: no · stealth: no · ports: unknown (rules need "
         "root)"},
    };
    for (const auto& c : cases) {
        FakeFirewalld firewalld(bus, zones, c.interfaceZone);
        ASSERT_TRUE(firewalld.ready());
        const auto state =
            FirewallState::readFirewalld(appPorts, bus.address(), [&] { return c.routeInterface; });
        ASSERT_TRUE(state) << c.interfaceZone;
        EXPECT_EQ(state->summary(), c.summary) << c.interfaceZone;
    }

    // Ahead of nftables, whose answer is not asked for.
    FakeFirewalld firewalld(bus, zones, "");
    ASSERT_TRUE(firewalld.ready());
    FakeTools tools;
    // This answer would give a valid nftables state, so a reader that asked nft first would be
    // caught by the back end's name.
    tools.answers = {{"/usr/sbin/nft ruleset", {0, std::string(dropWithWebCamera)}}};
    testing::TempDir root;
    EXPECT_EQ(FirewallState::read(appPorts, tools.function(), root.path(), bus.address())->backEnd,
              "firewalld");
    EXPECT_TRUE(tools.calls.empty());
}

TEST(FirewallState, NoFirewalldOnTheBusIsNoAnswer) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon could not start a private bus";
    // Set by the route look-up itself, so the test sees whether it ran and not merely that the
    // result was empty.
    bool asked = false;
    EXPECT_FALSE(FirewallState::readFirewalld(appPorts, bus.address(), [&] {
        asked = true;
        return std::optional<std::string>("eth0");
    }));
    EXPECT_FALSE(asked) << "the route is looked up only for firewalld";
}

}  // namespace
}  // namespace lumetra
