#pragma once

#include "Pairing/SystemNetworkChangeSource.h"
#include "Receiver/NetworkIdentity.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Change events the test sends.
class ManualChangeSource final : public NetworkChangeSource {
public:
    void start(std::function<void()> onChange) override {
        ++starts;
        handler = std::move(onChange);
    }
    std::function<void()> handler;
    int starts = 0;
};

// A network the test moves: one address of one interface or none, an IPv6 address beside it,
// the host name and the pinned interface, installed as a network identity's providers, which
// read it at each call.
struct MovableNetwork {
    std::optional<std::string> interfaceName = "eth0";
    std::optional<std::string> address = "10.77.0.2";
    std::string host = "stage.local";
    std::optional<std::string> pinned;
    bool ipv6Only = false;
    // The sticky interface each selection was given.
    std::vector<std::optional<std::string>> stickies;

    void install(NetworkIdentity& identity) {
        identity.lanSelectionProvider = [this](const std::optional<std::string>& sticky)
            -> std::optional<NetworkIdentity::LANSelection> {
            stickies.push_back(sticky);
            if (!address) {
                return std::nullopt;
            }
            return NetworkIdentity::LANSelection{interfaceName, *address};
        };
        identity.preferredInterfaceProvider = [this] { return pinned; };
        identity.bonjourHostProvider = [this] { return host; };
        identity.interfaceListProvider = [this] {
            std::vector<NetworkInterfaceInfo> list;
            if (address) {
                list.push_back(
                    {interfaceName.value_or("eth0"), *address, true, false, false, false});
            }
            if (ipv6Only) {
                list.push_back({"eth0", "2001:db8::2", true, false, false, true});
            }
            return list;
        };
    }
};

}  // namespace lumetra::testing
