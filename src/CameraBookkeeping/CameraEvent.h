#pragma once

#include <optional>
#include <string>

namespace lumetra {

// One camera event as the camera receiver reports it: a camera joined, left or was failed over.
struct CameraEvent {
    enum class Kind { join, leave, failover };

    Kind kind = Kind::join;
    std::string identity;
    std::optional<std::string> detail;

    // "join", "leave" or "failover".
    static const char* name(Kind kind);
    bool operator==(const CameraEvent&) const = default;
};

}  // namespace lumetra
