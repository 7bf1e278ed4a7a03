/*
 * Formats an error as wire code and message, leaving out id and detail.
 */
#include "Control/ControlError.h"

#include <fmt/format.h>

namespace lumetra {

std::string ControlError::description() const {
    return fmt::format("{}: {}", rawValue(code), message);
}

}  // namespace lumetra
