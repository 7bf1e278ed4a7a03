#include "Pairing/FirewallState.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Port = FirewallState::Port;

const std::vector<Port> appPorts{{"tcp", 8443, 8443}, {"udp", 10000, 10200}, {"tcp", 9090, 9090}};

void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Answers each tool by its path and first argument; anything else did not start.
struct FakeTools {
    std::map<std::string, SubprocessRunner::Result> answers;
    std::vector<std::string> calls;
    SubprocessRunner::Function function() {
        return [this](const std::string& path, const std::vector<std::string>& arguments,
                      const SubprocessRunner::Options&) -> std::optional<SubprocessRunner::Result> {
            const std::string key = path + " " + (arguments.size() > 2 ? arguments[2] : "");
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

TEST(FirewallState, ReadsNftablesRules) {
    const auto state = FirewallState::parseNftables(dropWithWebCamera, appPorts);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->enabled);
    EXPECT_FALSE(state->blockAll) << "the web-camera port is let in";
    EXPECT_TRUE(state->stealth);
    ASSERT_TRUE(state->ports);
    EXPECT_EQ(state->ports->size(), 3u);
    EXPECT_TRUE((*state->ports)[0].open);
    EXPECT_FALSE((*state->ports)[1].open) << "the rule covers only part of the range";
    EXPECT_FALSE((*state->ports)[2].open);
    EXPECT_EQ(state->summary(),
              "Firewall: on (nftables) · block all: no · stealth: yes · ports: "
              "8443/tcp open, 10000-10200/udp closed, 9090/tcp closed");

    std::string rejecting(dropWithWebCamera);
    rejecting.replace(rejecting.find("\"drop\""), 6, "\"reject\"");
    rejecting.replace(rejecting.find("\"right\": 8443"), 13, "\"right\": 8444");
    const auto rejects = FirewallState::parseNftables(rejecting, appPorts);
    ASSERT_TRUE(rejects);
    EXPECT_TRUE(rejects->blockAll);
    EXPECT_FALSE(rejects->stealth);

    EXPECT_FALSE(FirewallState::parseNftables(R"({"nftables": [{"table": {}}]})", appPorts))
        << "no input hook: not active";
    EXPECT_FALSE(FirewallState::parseNftables("not json", appPorts));
    EXPECT_FALSE(FirewallState::parseNftables(R"({"nftables": 3})", appPorts));
}

TEST(FirewallState, ReadsTheFrontEndsInOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::map<std::string, SubprocessRunner::Result> tools;
        std::string summary;
    };
    const SubprocessRunner::Result ok{0, ""};
    const SubprocessRunner::Result refused{1, "Operation not permitted"};
    const std::vector<Case> cases{
        {"ufw on, dropping",
         {{"etc/ufw/ufw.conf", "# comment\nENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n"}},
         {{"/usr/bin/systemctl ufw.service", ok}},
         "Firewall: on (ufw) · block all: yes · stealth: yes · ports: unknown (rules need root)"},
        {"ufw on, rejecting",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=REJECT\n"}},
         {{"/usr/bin/systemctl ufw.service", ok}},
         "Firewall: on (ufw) · block all: yes · stealth: no · ports: unknown (rules need root)"},
        {"ufw on, accepting",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"},
          {"etc/default/ufw", "DEFAULT_INPUT_POLICY=ACCEPT\n"}},
         {{"/usr/bin/systemctl ufw.service", ok}},
         "Firewall: on (ufw) · block all: no · stealth: no · ports: unknown (rules need root)"},
        {"ufw configured but its unit stopped",
         {{"etc/ufw/ufw.conf", "ENABLED=yes\n"}},
         {},
         "Firewall: off (no ufw, firewalld or nftables)"},
        {"ufw disabled, nft readable",
         {{"etc/ufw/ufw.conf", "ENABLED=no\n"}},
         {{"/usr/sbin/nft ruleset", {0, std::string(dropWithWebCamera)}}},
         "Firewall: on (nftables) · block all: no · stealth: yes · ports: 8443/tcp open, "
         "10000-10200/udp closed, 9090/tcp closed"},
        {"nft refused, unit active",
         {},
         {{"/usr/sbin/nft ruleset", refused}, {"/usr/bin/systemctl nftables.service", ok}},
         "Firewall: on (nftables) · block all: no · stealth: no · ports: unknown (rules need "
         "root)"},
        {"nothing", {}, {}, "Firewall: off (no ufw, firewalld or nftables)"},
        {"an empty ruleset",
         {},
         {{"/usr/sbin/nft ruleset", {0, R"({"nftables": []})"}}},
         "Firewall: off (no ufw, firewalld or nftables)"},
    };
    for (const auto& c : cases) {
        testing::TempDir root;
        for (const auto& [path, text] : c.files) {
            write(root.path() / path, text);
        }
        FakeTools tools;
        tools.answers = c.tools;
        EXPECT_EQ(FirewallState::read(appPorts, tools.function(), root.path()).summary(), c.summary)
            << c.name;
    }
}

}  // namespace
}  // namespace lumetra
