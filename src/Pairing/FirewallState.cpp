/*
 * Works out whether the host lets incoming connections through to a list of ports, asking ufw,
 * firewalld and nftables in turn until one answers. read opens one bus connection and shares it
 * between the unit queries and the firewalld calls, while readFirewalld runs the firewalld step
 * alone on its own connection. Zone entries are compared through entryCovers, a JSON ruleset
 * through ruleAccepts and coversPorts. An enabled state whose ports stay unset means that a
 * firewall is on but its rules could not be read.
 */
#include "Pairing/FirewallState.h"

#include "Pairing/NetworkInfo.h"
#include "Platform/Desktop/BusProperty.h"
#include "Platform/Desktop/SystemBus.h"
#include "Platform/Desktop/SystemdUnits.h"

#include <systemd/sd-bus.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace lumetra {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// KEY=value lines, quotes dropped; the last one wins.
std::optional<std::string> configValue(const fs::path& file, std::string_view key) {
    // A file that cannot be opened ends the loop at once and gives none, the same as a file
    // without the key.
    std::ifstream in(file);
    std::optional<std::string> value;
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        // The key must be followed directly by '=': for ENABLED, "ENABLED=yes" counts, while
        // "ENABLED_X=1" and "ENABLED =yes" are passed over. The length is tested before the
        // character after the key is read.
        if (start == std::string::npos || line[start] == '#' ||
            line.compare(start, key.size(), key) != 0 || line.size() <= start + key.size() ||
            line[start + key.size()] != '=') {
            continue;
        }
        std::string text = line.substr(start + key.size() + 1);
        // Blanks at the end go first, since the quotes are recognised by the last character: a
        // quoted yes followed by a carriage return still becomes yes.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
            text.pop_back();
        }
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
            text.back() == text.front()) {
            text = text.substr(1, text.size() - 2);
        }
        value = text;
    }
    return value;
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A last at or below first prints as a single port: "8443/tcp" for one port, "10000-10200/udp" for
// a range.
std::string portText(const FirewallState::Port& port) {
    std::string text = std::to_string(port.first);
    if (port.last > port.first) {
        text += "-" + std::to_string(port.last);
    }
    return text + "/" + port.protocol;
}

// Whether a match's right side holds every port of the range.
bool coversPorts(const json& right, const FirewallState::Port& port) {
    if (right.is_number_unsigned()) {
        return port.first == port.last && right.get<std::uint64_t>() == port.first;
    }
    if (right.is_object() && right.contains("range") && right["range"].is_array() &&
        right["range"].size() == 2 && right["range"][0].is_number() &&
        right["range"][1].is_number()) {
        return right["range"][0].get<std::int64_t>() <= port.first &&
               right["range"][1].get<std::int64_t>() >= port.last;
    }
    if (right.is_object() && right.contains("set") && right["set"].is_array()) {
        // The elements go through this same function one by one, so a single one of them has to
        // hold the whole range: in a set of 80 and 8000-9000, the second covers 8443.
        return std::ranges::any_of(right["set"],
                                   [&](const json& item) { return coversPorts(item, port); });
    }
    return false;
}

// An accepting rule whose every match on a destination port covers the port, and of the
// port's protocol; a rule without any port match accepts everything.
bool ruleAccepts(const json& expressions, const FirewallState::Port& port) {
    bool accepts = false;
    bool matchesPort = true;
    for (const auto& expression : expressions) {
        if (!expression.is_object()) {
            continue;
        }
        if (expression.contains("accept")) {
            accepts = true;
        }
        if (!expression.contains("match")) {
            continue;
        }
        const auto& match = expression["match"];
        const auto& left = match.value("left", json());
        if (left.is_object() && left.contains("payload") && left["payload"].is_object()) {
            const auto& payload = left["payload"];
            if (payload.value("field", "") == "dport") {
                // Port matches are joined with "and": a rule for tcp dport 8443 fails for udp
                // 8443. A payload without a protocol is taken to have the port's own.
                matchesPort = matchesPort &&
                              payload.value("protocol", port.protocol) == port.protocol &&
                              coversPorts(match.value("right", json()), port);
            }
        } else {
            // Matches on the interface, the state and the like narrow a rule: the port is not
            // known to be let in by it.
            matchesPort = matchesPort && !(left.is_object() && left.contains("meta"));
        }
    }
    return accepts && matchesPort;
}

constexpr const char* firewalldName = "org.fedoraproject.FirewallD1";
constexpr const char* firewalldPath = "/org/fedoraproject/FirewallD1";
constexpr const char* firewalldZone = "org.fedoraproject.FirewallD1.zone";

// A method's one string answer; none on an error.
std::optional<std::string> callForString(sd_bus* bus, const char* interface, const char* method,
                                         const char* argument) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* text = nullptr;
    const int called = argument ? sd_bus_call_method(bus, firewalldName, firewalldPath, interface,
                                                     method, &error, &reply, "s", argument)
                                : sd_bus_call_method(bus, firewalldName, firewalldPath, interface,
                                                     method, &error, &reply, "");
    std::optional<std::string> value;
    // text points into the reply, so it is copied into value before the reply is released. A
    // failed call leaves reply null, which sd_bus_message_unref accepts.
    if (called >= 0 && sd_bus_message_read(reply, "s", &text) >= 0 && text) {
        value = text;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return value;
}

struct ZoneSettings {
    std::string target = "default";
    std::vector<std::pair<std::string, std::string>> ports;  // ("8443" or "1-2", protocol)
};

// getZoneSettings2's dictionary: its target and its ports; the other keys are skipped.
std::optional<ZoneSettings> readZoneSettings(sd_bus* bus, const std::string& zone) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(bus, firewalldName, firewalldPath, firewalldZone,
                                          "getZoneSettings2", &error, &reply, "s", zone.c_str());
    sd_bus_error_free(&error);
    if (called < 0) {
        sd_bus_message_unref(reply);
        return std::nullopt;
    }
    ZoneSettings settings;
    bool ok = sd_bus_message_enter_container(reply, 'a', "{sv}") >= 0;
    // Entering returns more than 0 for an entry and 0 at the end of the array, which ends the
    // loop. An entered container has to be left again, innermost first, or the next read would
    // start in the wrong place.
    while (ok && sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        ok = sd_bus_message_read(reply, "s", &key) >= 0;
        // A target whose variant holds no string is not entered and falls through to the skip
        // below.
        if (ok && std::string_view(key) == "target" &&
            sd_bus_message_enter_container(reply, 'v', "s") > 0) {
            const char* target = nullptr;
            ok = sd_bus_message_read(reply, "s", &target) >= 0 &&
                 sd_bus_message_exit_container(reply) >= 0;
            if (ok) {
                settings.target = target;
            }
        } else if (ok && std::string_view(key) == "ports" &&
                   sd_bus_message_enter_container(reply, 'v', "a(ss)") > 0) {
            ok = sd_bus_message_enter_container(reply, 'a', "(ss)") >= 0;
            const char* port = nullptr;
            const char* protocol = nullptr;
            while (ok && sd_bus_message_read(reply, "(ss)", &port, &protocol) > 0) {
                settings.ports.emplace_back(port, protocol);
            }
            // First out of the array, then out of the variant; the dictionary entry itself is left
            // at the end of the loop body.
            ok = ok && sd_bus_message_exit_container(reply) >= 0 &&
                 sd_bus_message_exit_container(reply) >= 0;
        } else if (ok) {
            ok = sd_bus_message_skip(reply, "v") >= 0;
        }
        ok = ok && sd_bus_message_exit_container(reply) >= 0;
    }
    sd_bus_message_unref(reply);
    // A read that broke off gives none rather than a zone with half its ports, which would show
    // open ports as closed.
    return ok ? std::optional(settings) : std::nullopt;
}

// Whether a zone's port entry ("8443", "10000-10200") holds every port of the range.
bool entryCovers(const std::pair<std::string, std::string>& entry,
                 const FirewallState::Port& port) {
    if (entry.second != port.protocol) {
        return false;
    }
    const auto dash = entry.first.find('-');
    // Without a dash, substr takes the whole text and high repeats low: "8443" becomes 8443 to
    // 8443, "10000-10200" its two ends.
    const std::string low = entry.first.substr(0, dash);
    const std::string high = dash == std::string::npos ? low : entry.first.substr(dash + 1);
    char* end = nullptr;
    const long first = std::strtol(low.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so end must have reached the terminator;
    // an empty text would otherwise read as 0.
    if (low.empty() || *end != '\0') {
        return false;
    }
    const long last = std::strtol(high.c_str(), &end, 10);
    if (high.empty() || *end != '\0') {
        return false;
    }
    // An entry of 10000-10200 holds 10050-10100 but not 10150-10300, whose end lies beyond it.
    return first <= port.first && last >= port.last;
}

}  // namespace

std::string FirewallState::summary() const {
    if (!enabled) {
        return "Firewall: off (no ufw, firewalld or nftables)";
    }
    std::string text = "Firewall: on (" + backEnd + ") · block all: " + (blockAll ? "yes" : "no") +
                       " · stealth: " + (stealth ? "yes" : "no") + " · ports: ";
    // Unset and empty differ: unset stands for rules that could not be read, empty for a caller
    // that gave no ports.
    if (!ports) {
        return text + "unknown (rules need root)";
    }
    for (std::size_t i = 0; i < ports->size(); ++i) {
        text += (i > 0 ? ", " : "") + portText((*ports)[i].port) +
                ((*ports)[i].open ? " open" : " closed");
    }
    return ports->empty() ? text + "none checked" : text;
}

std::optional<FirewallState> FirewallState::parseNftables(std::string_view text,
                                                          const std::vector<Port>& ports) {
    // With exceptions off, broken text gives a discarded value, which is no object and so ends in
    // none.
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("nftables") ||
        !document["nftables"].is_array()) {
        return std::nullopt;
    }
    // The input-hook filter chains and their policies, by family, table and name.
    struct Chain {
        std::string family, table, name, policy;
    };
    std::vector<Chain> chains;
    for (const auto& item : document["nftables"]) {
        if (!item.is_object() || !item.contains("chain") || !item["chain"].is_object()) {
            continue;
        }
        const auto& chain = item["chain"];
        // A chain without a hook is reached only by jumps from other chains and has no policy of
        // its own, so it is left out. A missing policy counts as accept, the nftables default.
        if (chain.value("hook", "") == "input" && chain.value("type", "filter") == "filter") {
            chains.push_back({chain.value("family", ""), chain.value("table", ""),
                              chain.value("name", ""), chain.value("policy", "accept")});
        }
    }
    if (chains.empty()) {
        return std::nullopt;
    }
    FirewallState state;
    state.enabled = true;
    state.backEnd = "nftables";
    const bool drops =
        std::ranges::any_of(chains, [](const Chain& c) { return c.policy == "drop"; });
    const bool rejects =
        std::ranges::any_of(chains, [](const Chain& c) { return c.policy == "reject"; });
    std::vector<PortState> states;
    for (const auto& port : ports) {
        // A packet has to get through every base chain on the hook, so one chain that neither
        // accepts by policy nor has an accepting rule for the port closes it. With one
        // accept-policy chain and one drop-policy chain that accepts tcp 8443, port 8443 is open
        // and 8444 closed.
        bool open = true;
        for (const auto& chain : chains) {
            if (chain.policy == "accept") {
                continue;
            }
            bool accepted = false;
            for (const auto& item : document["nftables"]) {
                if (!item.is_object() || !item.contains("rule") || !item["rule"].is_object()) {
                    continue;
                }
                const auto& rule = item["rule"];
                if (rule.value("family", "") == chain.family &&
                    rule.value("table", "") == chain.table &&
                    rule.value("chain", "") == chain.name && rule.contains("expr") &&
                    rule["expr"].is_array() && ruleAccepts(rule["expr"], port)) {
                    accepted = true;
                    break;
                }
            }
            open = open && accepted;
        }
        states.push_back({port, open});
    }
    state.stealth = drops;
    // The first port handed in decides: under a drop policy, blockAll is false when that port is
    // open, even if the others are closed. Without ports the policy alone decides. This reads
    // states, so it must come before the move.
    state.blockAll = (drops || rejects) && !(states.empty() ? false : states.front().open);
    state.ports = std::move(states);
    return state;
}

namespace {

// firewalld's answer on an open bus; none when it does not run.
std::optional<FirewallState> readFirewalldOn(
    sd_bus* bus, const std::vector<FirewallState::Port>& ports,
    const std::function<std::optional<std::string>()>& routeInterface) {
    if (bus == nullptr || !busNameHasOwner(bus, firewalldName)) {
        return std::nullopt;
    }
    FirewallState state;
    state.enabled = true;
    state.backEnd = "firewalld";
    std::optional<std::string> zone;
    if (const auto interface = routeInterface ? routeInterface() : std::nullopt) {
        zone = callForString(bus, firewalldZone, "getZoneOfInterface", interface->c_str());
    }
    // An interface tied to no zone, a failed call and an unknown route all lead to the default
    // zone.
    if (!zone || zone->empty()) {
        zone = callForString(bus, firewalldName, "getDefaultZone", nullptr);
    }
    // When the zone cannot be read, the state stays enabled with its ports unset, which summary
    // shows as unknown.
    if (const auto settings = zone ? readZoneSettings(bus, *zone) : std::nullopt) {
        // "default" rejects what no rule lets in, as "%%REJECT%%" does.
        const bool accepts = settings->target == "ACCEPT";
        std::vector<FirewallState::PortState> states;
        for (const auto& port : ports) {
            states.push_back(
                {port, accepts || std::ranges::any_of(settings->ports, [&](const auto& entry) {
                           return entryCovers(entry, port);
                       })});
        }
        state.stealth = settings->target == "DROP";
        // As in parseNftables, the first port decides, and states is read before it is moved away.
        state.blockAll = !accepts && !(states.empty() ? false : states.front().open);
        state.ports = std::move(states);
    }
    return state;
}

// The system bus (or the bus at the address) with a 2 s deadline per call; null without one.
sd_bus* openBus(const std::optional<std::string>& systemBusAddress) {
    sd_bus* bus = nullptr;
    if (openSystemBus(systemBusAddress, &bus) < 0) {
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    return bus;
}

}  // namespace

std::optional<FirewallState> FirewallState::readFirewalld(
    const std::vector<Port>& ports, const std::optional<std::string>& systemBusAddress,
    const std::function<std::optional<std::string>()>& routeInterface) {
    sd_bus* bus = openBus(systemBusAddress);
    auto state = readFirewalldOn(bus, ports, routeInterface);
    // The state holds copies by now, so the connection can go; a null bus is accepted here.
    sd_bus_flush_close_unref(bus);
    return state;
}

std::optional<FirewallState> FirewallState::read(
    const std::vector<Port>& ports, const SubprocessRunner::Function& run, const fs::path& root,
    const std::optional<std::string>& systemBusAddress) {
    // Closes the connection on whichever return is taken.
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus(openBus(systemBusAddress),
                                                      sd_bus_flush_close_unref);
    // A front-end that may be on while systemd cannot say: the answer is unknown unless a
    // later one answers.
    bool undetermined = false;
    if (lower(configValue(root / "etc/ufw/ufw.conf", "ENABLED").value_or("")) == "yes") {
        const auto unit = systemdUnitState(bus.get(), "ufw.service");
        if (unit == SystemdUnitState::active) {
            // ufw's rule files are root's: only its default policy can be read.
            const auto policy = lower(
                configValue(root / "etc/default/ufw", "DEFAULT_INPUT_POLICY").value_or("drop"));
            // The ports stay unset here. A reject policy sets blockAll but not stealth, because
            // the sender gets an answer; drop, also assumed when the key is missing, sets both.
            FirewallState state;
            state.enabled = true;
            state.backEnd = "ufw";
            state.blockAll = policy == "drop" || policy == "reject";
            state.stealth = policy == "drop";
            return state;
        }
        // An inactive unit counts as no ufw in spite of ENABLED=yes, and the search goes on.
        undetermined = unit == SystemdUnitState::unknown;
    }
    // firewalld can keep its rules in nftables, so it is asked first; otherwise its ruleset could
    // be reported as plain nftables.
    if (auto state = readFirewalldOn(bus.get(), ports, NetworkInfo::defaultRouteInterface)) {
        return state;
    }
    SubprocessRunner::Options options;
    options.deadline = std::chrono::seconds(5);
    const auto result = run("/usr/sbin/nft", {"-j", "list", "ruleset"}, options);
    // A successful listing settles the question: without an input-hook chain the answer is off,
    // even if ufw was left undetermined.
    if (result && result->status == 0) {
        if (auto state = parseNftables(result->output, ports)) {
            return state;
        }
        return FirewallState{};
    }
    // Without the tool the nftables unit, which loads its rules with it, cannot have run.
    switch (result ? systemdUnitState(bus.get(), "nftables.service") : SystemdUnitState::inactive) {
        // nft was started but gave no ruleset: a running unit is enough to say that the firewall
        // is on, but not which ports it lets in.
        case SystemdUnitState::active: {
            FirewallState state;
            state.enabled = true;
            state.backEnd = "nftables";
            return state;
        }
        case SystemdUnitState::unknown:
            undetermined = true;
            break;
        case SystemdUnitState::inactive:
            break;
    }
    // None means unknown and a default FirewallState means off, so callers have to keep the two
    // apart.
    return undetermined ? std::nullopt : std::optional(FirewallState{});
}

}  // namespace lumetra
