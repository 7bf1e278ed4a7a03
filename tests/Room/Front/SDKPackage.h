#pragma once

#include <string>

#ifndef LUMETRA_SDK_PACKAGES_DIR
#define LUMETRA_SDK_PACKAGES_DIR ""
#endif

namespace lumetra::testing {

// The phone SDK's pinned client package, as scripts/bootstrap.sh keeps it.
inline std::string sdkClientPackage() {
    return std::string(LUMETRA_SDK_PACKAGES_DIR) + "/livekit-client-2.25.0.tgz";
}

}  // namespace lumetra::testing
