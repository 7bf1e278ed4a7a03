#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// A 128-bit identifier; random ones are version 4 from the secure generator. The text form is
// upper-case with dashes ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); parsing takes either case.
class UUID {
public:
    UUID() = default;
    explicit UUID(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}

    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    std::string lowercaseString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace lumetra

template <>
struct std::hash<lumetra::UUID> {
    std::size_t operator()(const lumetra::UUID& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes()) {
            h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};
