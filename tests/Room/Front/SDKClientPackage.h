#pragma once

#include <string>

namespace lumetra::testing {

// The phone SDK's pinned client package in the folder scripts/bootstrap.sh fills (.cache/sdk).
inline std::string sdkClientPackage(const std::string& folder) {
    return folder + "/livekit-client-2.25.0.tgz";
}

}  // namespace lumetra::testing
