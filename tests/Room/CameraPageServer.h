#pragma once

#include "TestSupport/ChildProgram.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::testing {

inline constexpr const char* chromiumProgram = "/usr/bin/chromium";
inline constexpr const char* pythonProgram = "/usr/bin/python3";

// The camera pages' web server: python's http.server on a free loopback port over a folder
// holding the page bundle's room client (lumetra-room.js) and the given page as camera.html.
// Its request log is what the pages reported with fetch("/report?...").
class CameraPageServer {
public:
    CameraPageServer(const std::filesystem::path& folder, std::string_view page);

    // The first of chromium and python that is not installed, or empty.
    static std::string missingProgram();

    // True once the server named its port, or once it ended (see running).
    bool settled();
    bool running() { return server_->running(); }
    const std::string& port() const { return port_; }
    // The page's address for a camera joining the front on its port with the token; more is
    // appended to the fragment ("&codec=video/H264").
    std::string pageURL(std::uint16_t frontPort, const std::string& token,
                        const std::string& more = "") const;
    // Every request the pages made, as the server logged them.
    std::string requests() const { return server_->errors(); }

private:
    std::unique_ptr<ChildProgram> server_;
    std::string port_;
};

// Headless Chromium's arguments for one tab on the url: the fake camera at 30 frames a second,
// its permission granted, a profile folder of its own.
std::vector<std::string> chromiumArguments(const std::filesystem::path& profile,
                                           const std::string& url);

}  // namespace lumetra::testing
