#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The cameras registered as playback identities (the demo camera, clips played back as
// cameras, this computer's cameras until they have sources of their own): their names, the
// generation of each registration, and the newest identities that were unregistered. Main
// thread only.
class PlaybackRegistry {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    static constexpr std::size_t retiredCapacity = 64;

    // The registration's generation, newer than every earlier one.
    std::int64_t beginRegistration(std::string_view identity);
    // The identity leaves the retired list; true when it was not registered yet.
    bool add(std::string_view identity);
    void setDisplayName(std::string_view identity, std::string_view displayName);

    // False when a registration newer than the caller's owns the identity: nothing changes.
    // Else the identity is retired (the newest 64 kept) and its generation dropped.
    bool retire(std::string_view identity, std::optional<std::int64_t> generation);
    // Drops the registration and its name; the stored identity, none when it was not
    // registered.
    std::optional<std::string> remove(std::string_view identity);

    bool contains(std::string_view identity) const { return identities_.contains(identity); }
    const IdentitySet& identities() const { return identities_; }
    const std::vector<std::string>& retired() const { return retired_; }
    std::optional<std::string> displayName(std::string_view identity) const;

private:
    IdentitySet identities_;
    std::vector<std::string> retired_;
    std::map<std::string, std::string, std::less<>> displayNames_;
    std::map<std::string, std::int64_t, std::less<>> generations_;
    std::int64_t nextGeneration_ = 0;
};

}  // namespace lumetra
