#pragma once

namespace lumetra {

// What the build stamps into the executable (the design's information dictionary).
struct BuildInfo {
    // The commit the executable was built from ("LumetraBuildSHA"); empty outside a checkout.
    static const char* const sha;
};

}  // namespace lumetra
