#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumetra {

// What a protocol enumeration with payloads shares (a command, an event): one case of the
// variant, its Kind numbered as the variant's alternatives, and equality by case and payload.
template <typename Variant, typename KindEnum>
class ControlTaggedUnion {
public:
    using Payload = Variant;
    using Kind = KindEnum;

    template <typename T>
    requires std::is_constructible_v<Payload, T&&> ControlTaggedUnion(T&& payload)
        : payload_(std::forward<T>(payload)) {}

    const Payload& payload() const { return payload_; }
    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&payload_);
    }

    bool operator==(const ControlTaggedUnion&) const = default;

protected:
    Payload payload_;
};

// Calls read(std::in_place_type<T>) for the alternative T of Variant at index, and returns
// what it gives; none for an index out of range.
template <typename Variant, typename Read>
auto readAlternative(std::size_t index, Read&& read) {
    using Result = decltype(read(std::in_place_type<std::variant_alternative_t<0, Variant>>));
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Result result{};
        (void)((I == index
                    ? (result = read(std::in_place_type<std::variant_alternative_t<I, Variant>>),
                       true)
                    : false) ||
               ...);
        return result;
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>());
}

}  // namespace lumetra
