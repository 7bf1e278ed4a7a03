#pragma once

namespace lumetra {

// What the build stamps into the executable (the design's information dictionary).
struct BuildInfo {
    // The commit the executable was built from ("LumetraBuildSHA"); empty outside a checkout.
    static const char* const sha;
    // That commit's date, "2026-03-01T20:15:07Z" ("LumetraBuildDate"); empty outside a checkout.
    static const char* const date;
};

}  // namespace lumetra
