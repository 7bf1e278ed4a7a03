#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace lumetra {

// The wire strings of a protocol enumeration, one per case in declaration order. Each
// enumeration specialises it with `names`; the lenient ones also name the case an unknown string
// decodes to as `unknown`.
template <typename E>
struct ControlWireNames;

template <typename E>
concept ControlWireEnum = requires {
    ControlWireNames<E>::names;
};

template <typename E>
concept LenientControlWireEnum = ControlWireEnum<E> && requires {
    { ControlWireNames<E>::unknown } -> std::convertible_to<E>;
};

template <ControlWireEnum E>
constexpr std::string_view wireString(E value) {
    return ControlWireNames<E>::names[static_cast<std::size_t>(value)];
}

// The case whose string equals text exactly (case-sensitive), else none.
template <ControlWireEnum E>
constexpr std::optional<E> wireCase(std::string_view text) {
    const auto& names = ControlWireNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <ControlWireEnum E>
constexpr auto allWireCases() {
    std::array<E, ControlWireNames<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = static_cast<E>(i);
    }
    return cases;
}

}  // namespace lumetra
