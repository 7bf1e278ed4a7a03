#pragma once

#include "TestSupport/ChildProgram.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::testing {

inline constexpr const char* chromiumProgram = "/usr/bin/chromium";
inline constexpr const char* pythonProgram = "/usr/bin/python3";

// The camera pages' web server: python's http.server on a free loopback port over a folder
// holding the given page and the room client it runs on. A camera page is camera.html beside
// the page bundle's room client (lumetra-room.js); a phone page is phone.html beside the phone
// SDK's client bundle from its pinned package (livekit-client.umd.js), and takes its steps from
// files the test writes. The request log is what the pages reported with fetch("/report?...").
class CameraPageServer {
public:
    enum class Kind { camera, phone };

    CameraPageServer(const std::filesystem::path& folder, std::string_view page,
                     Kind kind = Kind::camera);

    // Why the folder could not be made ready (the SDK's bundle not unpacked), or empty.
    const std::string& problem() const { return problem_; }

    // The first of chromium and python that is not installed, or empty.
    static std::string missingProgram();
    // Why the phone page cannot run here (the SDK's client package missing), or none.
    static std::optional<std::string> missingSDK();

    // True once the server named its port, or once it ended (see running).
    bool settled();
    bool running() { return server_->running(); }
    const std::string& port() const { return port_; }
    // The page's address for a camera joining the front on its port with the token; more is
    // appended to the fragment ("&codec=video/H264", "&tag=phone-1").
    std::string pageURL(std::uint16_t frontPort, const std::string& token,
                        const std::string& more = "") const;
    // Every request the pages made, as the server logged them.
    std::string requests() const { return server_->errors(); }
    // What the pages reported, each report decoded, in order; a log line still being written
    // is left for the next call.
    std::vector<std::string> reportLines() const;

    // The next step for the phone page of the tag, written whole before the page can see it.
    void step(const std::string& tag, const std::string& text);

private:
    std::filesystem::path folder_;
    Kind kind_;
    std::unique_ptr<ChildProgram> server_;
    std::string port_;
    std::string problem_;
    std::map<std::string, int> steps_;
};

// Headless Chromium's arguments for one tab on the url: the fake camera at 30 frames a second,
// its permission granted, a profile folder of its own.
std::vector<std::string> chromiumArguments(const std::filesystem::path& profile,
                                           const std::string& url);

}  // namespace lumetra::testing
