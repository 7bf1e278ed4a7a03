#pragma once

#include <string_view>

namespace lumetra {

// The version the control protocol reports as the server's: the build's, "1.0.0" when the
// build has none.
constexpr std::string_view lumetraServerVersion() {
#ifdef LUMETRA_VERSION
    constexpr std::string_view version = LUMETRA_VERSION;
#else
    constexpr std::string_view version;
#endif
    return version.empty() ? std::string_view("1.0.0") : version;
}

}  // namespace lumetra
