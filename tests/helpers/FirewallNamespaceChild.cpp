// "netns-firewall <folder>": in a network namespace of its own, loads nftables rules (input
// policy drop, loopback and the web-camera port let in) with the real nft, then writes the
// firewall summary that FirewallState reads to <folder>/report. Exits 77 (with a "skip" line)
// where a namespace cannot be made or nft is missing.
#include "TestChild.h"

#include "Pairing/FirewallState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sched.h>

namespace {

using namespace lumetra;

int firewallNamespace(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    std::ofstream report(folder / "report");
    if (!std::filesystem::exists("/usr/sbin/nft")) {
        report << "skip nft is not installed (scripts/bootstrap.sh)\n";
        return 77;
    }
    // Before any thread exists; without root, a user namespace gives the rights in it.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        report << "skip unshare refused: " << std::strerror(errno) << "\n";
        return 77;
    }
    const auto rules = folder / "rules.nft";
    std::ofstream(rules) << "table inet filter {\n"
                            "  chain input {\n"
                            "    type filter hook input priority 0; policy drop;\n"
                            "    iif lo accept\n"
                            "    tcp dport 8443 accept\n"
                            "  }\n"
                            "}\n";
    if (std::system(("/usr/sbin/nft -f " + rules.string() + " 2>&1").c_str()) != 0) {
        report << "skip nft could not load rules in the namespace\n";
        return 77;
    }
    const std::vector<FirewallState::Port> ports{
        {"tcp", 8443, 8443}, {"udp", 7900, 8099}, {"tcp", 9090, 9090}};
    // No ufw under the empty root, no firewalld on a bus that is not there.
    const auto empty = folder / "root";
    std::filesystem::create_directories(empty);
    const auto state = FirewallState::read(ports, SubprocessRunner::current(), empty,
                                           "unix:path=" + (folder / "no-bus").string());
    report << "summary " << (state ? state->summary() : "unknown") << "\n";
    return 0;
}

const int registered = registerTestChildMode("netns-firewall", firewallNamespace);

}  // namespace
