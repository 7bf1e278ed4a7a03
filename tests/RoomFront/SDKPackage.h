#pragma once

#include "TestSupport/ChildProgram.h"

#include <filesystem>
#include <optional>
#include <string>

#ifndef LUMETRA_SDK_PACKAGES_DIR
#define LUMETRA_SDK_PACKAGES_DIR ""
#endif

namespace lumetra::testing {

// The phone SDK's pinned client package, as scripts/bootstrap.sh keeps it.
inline std::string sdkClientPackage() {
    return std::string(LUMETRA_SDK_PACKAGES_DIR) + "/livekit-client-2.25.0.tgz";
}

// Why the package cannot be had here, or none.
inline std::optional<std::string> sdkClientPackageMissing() {
    if (!std::filesystem::exists(sdkClientPackage()))
        return "the SDK's client package is not in .cache/sdk (run scripts/bootstrap.sh)";
    return std::nullopt;
}

// Unpacks the package's UMD bundle into the folder as livekit-client.umd.js; why it failed, or
// empty.
inline std::string unpackSDKClientBundle(const std::filesystem::path& folder) {
    const auto unpacked = runProgram("/usr/bin/tar",
                                     {"-xzf", sdkClientPackage(), "-C", folder.string(),
                                      "--strip-components=2", "package/dist/livekit-client.umd.js"},
                                     20);
    if (unpacked.status != 0)
        return "the SDK's client bundle was not unpacked: " + unpacked.errors;
    return {};
}

}  // namespace lumetra::testing
