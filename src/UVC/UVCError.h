/*
 * Defines the error value that the UVC code returns and the result type that carries it. Errors
 * are built by the static factories, which set the kind and its payload together, and
 * description() later turns them into text.
 */
#pragma once

#include "UVC/UVCControlKind.h"

#include <cstdint>
#include <expected>
#include <string>

namespace lumetra {

// The camera-control module's error; its description is what users and logs see.
struct UVCError {
    enum class Kind {
        unsupportedControl,
        shortResponse,
        deviceNotFound,
        transport,
        exclusiveAccess
    };

    static UVCError unsupportedControl(UVCControlKind control) {
        // Sets just the first member, so kind must stay first. The rest keep their defaults, which
        // matters because equality compares every field, used or not.
        UVCError error{Kind::unsupportedControl};
        error.control = control;
        return error;
    }
    static UVCError shortResponse(std::int64_t expected, std::int64_t received) {
        UVCError error{Kind::shortResponse};
        error.expected = expected;
        error.received = received;
        return error;
    }
    static UVCError deviceNotFound(std::uint32_t locationID) {
        UVCError error{Kind::deviceNotFound};
        error.locationID = locationID;
        return error;
    }
    static UVCError transport(std::string message) {
        UVCError error{Kind::transport};
        error.message = std::move(message);
        return error;
    }
    static UVCError exclusiveAccess() { return UVCError{Kind::exclusiveAccess}; }

    Kind kind = Kind::transport;
    // Only the payload of the kind is meaningful; the others stay at their defaults.
    UVCControlKind control = UVCControlKind::aeMode;
    // Byte counts of a short response: what the control's length asks for and what arrived.
    std::int64_t expected = 0;
    std::int64_t received = 0;
    std::uint32_t locationID = 0;
    std::string message;

    std::string description() const;
    bool operator==(const UVCError&) const = default;
};

// Holds either a value or a UVCError; failures are returned through std::unexpected.
template <typename T>
using UVCResult = std::expected<T, UVCError>;

}  // namespace lumetra
