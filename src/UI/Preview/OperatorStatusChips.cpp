/*
 * Builds the warning chips of the top bar from one snapshot of facts, testing each fact in turn
 * and appending a chip when it holds. The order of the tests is the order of the result, while the
 * priority number travels with each chip as a separate rank. A chip's id is made from the shared
 * name table and its key, and the same table serves the lookup back from text to kind.
 */
#include "UI/Preview/OperatorStatusChips.h"

#include <array>

namespace lumetra {

namespace {

// Both lookups scan this table, so a new kind needs a row here and a larger array size; without
// one its name is empty and its text finds no kind.
constexpr std::array<std::pair<OperatorStatusChip::Kind, std::string_view>, 7> kindNames{{
    {OperatorStatusChip::Kind::rescan, "rescan"},
    {OperatorStatusChip::Kind::network, "network"},
    {OperatorStatusChip::Kind::noContact, "noContact"},
    {OperatorStatusChip::Kind::health, "health"},
    {OperatorStatusChip::Kind::pinnedInterface, "pinnedInterface"},
    {OperatorStatusChip::Kind::cameraLeft, "cameraLeft"},
    {OperatorStatusChip::Kind::cameraLeftMore, "cameraLeftMore"},
}};

// Adds the s to the end of the phrase: 1 gives "1 web guest", 2 gives "2 web guests".
std::string plural(long long count, std::string_view word) {
    std::string text = std::to_string(count) + " " + std::string(word);
    if (count != 1) {
        text += "s";
    }
    return text;
}

}  // namespace

std::string_view OperatorStatusChip::rawValue(Kind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind) {
            return name;
        }
    }
    return {};
}

std::optional<OperatorStatusChip::Kind> OperatorStatusChip::kindFromRawValue(std::string_view raw) {
    for (const auto& [k, name] : kindNames) {
        if (name == raw) {
            return k;
        }
    }
    return std::nullopt;
}

// The key sets several camera-left chips apart; without it they would share the id "cameraLeft".
std::string OperatorStatusChip::id() const {
    std::string text(rawValue(kind));
    if (key) {
        text += "." + *key;
    }
    return text;
}

std::vector<OperatorStatusChip> OperatorStatusChips::chips(const Inputs& inputs) {
    using Kind = OperatorStatusChip::Kind;
    using Tone = ShowStateChip::Tone;
    std::vector<OperatorStatusChip> chips;
    const auto& departures = inputs.departures;
    // The list starts with the oldest, so the departures beyond the limit, which are folded into a
    // count, are the latest ones.
    for (std::size_t i = 0; i < departures.size() && i < maxNamedDepartures; ++i) {
        const auto& departure = departures[i];
        chips.push_back({Kind::cameraLeft, "CAMERA " + departure.label + " LEFT", Tone::warn,
                         "Camera " + departure.name + " left " +
                             std::to_string(departure.minutesAgo) +
                             " min ago and has not come back. Click to dismiss.",
                         68, true, departure.identity});
    }
    if (departures.size() > maxNamedDepartures) {
        // The test above keeps this unsigned subtraction from wrapping. Five departures give three
        // named chips and "+2", with "2 more cameras left and have not come back."
        const auto more = static_cast<long long>(departures.size() - maxNamedDepartures);
        chips.push_back({Kind::cameraLeftMore, "+" + std::to_string(more), Tone::warn,
                         plural(more, "more camera") + " left and " +
                             (more == 1 ? "has" : "have") + " not come back.",
                         67, false, std::nullopt});
    }
    if (inputs.webGuestsMustRescan > 0) {
        chips.push_back({Kind::rescan, "RESCAN", Tone::warn,
                         "This computer's address changed, so " +
                             plural(inputs.webGuestsMustRescan, "web guest") +
                             " must scan the QR code again. Click to dismiss once they have.",
                         66, true, std::nullopt});
    }
    // A denied permission wins over the firewall. Both chips have the kind network and no key, so
    // showing both would give two chips the same id.
    if (inputs.localNetwork == LocalNetworkState::denied) {
        chips.push_back({Kind::network, "LOCAL NETWORK", Tone::danger,
                         "LUMETRA is blocked from the local network, so phones cannot connect.",
                         64, false, std::nullopt});
    } else if (inputs.firewall && inputs.firewall->enabled && inputs.firewall->blockAll) {
        chips.push_back({Kind::network, "FIREWALL", Tone::warn,
                         "The firewall blocks all incoming connections, so phones cannot "
                         "connect. Let in TCP port 8443 and the media server's UDP ports in the "
                         "firewall (ufw, firewalld or nftables).",
                         64, false, std::nullopt});
    }
    if (inputs.reachability.kind == PairingReachability::Kind::noContact) {
        chips.push_back({Kind::noContact, "NO PHONE", Tone::warn,
                         "No phone has reached this computer while the QR code was on screen. "
                         "Check that the phone is on the same Wi-Fi as this computer, and that "
                         "the firewall is not blocking incoming connections.",
                         62, false, std::nullopt});
    }
    if (inputs.health) {
        // The tone follows the text's prefix, so rewording the advisory can change it: a text
        // starting with HOT is danger, any other is warn.
        const bool hot = inputs.health->text.starts_with("HOT");
        chips.push_back({Kind::health, inputs.health->text, hot ? Tone::danger : Tone::warn,
                         inputs.health->remedy, 56, false, std::nullopt});
    }
    if (inputs.pinnedInterfaceMissing) {
        chips.push_back({Kind::pinnedInterface, "NO INTERFACE", Tone::warn,
                         "The network interface you pinned is not available, so LUMETRA is using "
                         "Automatic. Reconnect it, or change the pinned interface in Settings.",
                         54, false, std::nullopt});
    }
    return chips;
}

std::string OperatorStatusChips::accessibilityLabel(const OperatorStatusChip& chip) {
    return chip.label + ". " + chip.help;
}

}  // namespace lumetra
