#pragma once

#include <string>

namespace lumetra {

// Why something could not be written as JSON (a number that is not finite).
struct ControlEncodingError {
    std::string description;

    bool operator==(const ControlEncodingError&) const = default;
};

}  // namespace lumetra
