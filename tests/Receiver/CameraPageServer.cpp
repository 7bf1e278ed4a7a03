/*
 * Prepares a folder with a page and its room client, serves it with a child process and reads
 * everything back from that process's output. The port comes from the server's standard output and
 * the pages' reports from its request log, so settled has to find the port before pageURL gives a
 * usable address. Steps go the other way, as numbered files that the page fetches.
 */
#include "Receiver/CameraPageServer.h"

#include "RoomFront/SDKPackage.h"
#include "TestSupport/PercentDecoded.h"

#include <fstream>
#include <regex>

// Only the tests' build has the phone SDK's package folder.
#ifndef LUMETRA_SDK_PACKAGES_DIR
#define LUMETRA_SDK_PACKAGES_DIR ""
#endif

namespace lumetra::testing {

CameraPageServer::CameraPageServer(const std::filesystem::path& folder, std::string_view page,
                                   Kind kind)
    : folder_(folder), kind_(kind) {
    // The folder is filled before the server starts, and each temporary stream closes at the end
    // of its statement, so the page is whole when first served. A failed copy throws, while a
    // failed unpacking is kept in problem_ and the server starts all the same.
    if (kind == Kind::camera) {
        std::filesystem::copy_file(
            std::filesystem::path(LUMETRA_WEBCAM_PAGE_DIR) / "lumetra-room.js",
            folder / "lumetra-room.js", std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "camera.html") << page;
    } else {
        problem_ = unpackSDKClientBundle(folder);
        std::ofstream(folder / "phone.html") << page;
    }
    // Port 0 lets the system pick a free port. Python runs unbuffered (-u), because the line
    // naming that port would otherwise sit in a buffer while settled looks for it.
    server_ = std::make_unique<ChildProgram>(
        pythonProgram,
        std::vector<std::string>{"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                 "--directory", folder.string()},
        folder);
}

std::string CameraPageServer::missingProgram() {
    for (const char* program : {chromiumProgram, pythonProgram}) {
        if (!std::filesystem::exists(program))
            return program;
    }
    return {};
}

std::optional<std::string> CameraPageServer::missingSDK() {
    return sdkClientPackageMissing();
}

// Meant to be polled. The port is kept once found; if the server ended without naming one, the
// answer is also true and port_ stays empty.
bool CameraPageServer::settled() {
    if (!port_.empty())
        return true;
    const std::string announced = server_->output();
    std::smatch serving;
    // Output containing "port 43211" gives "43211".
    if (std::regex_search(announced, serving, std::regex("port ([0-9]+)"))) {
        port_ = serving[1].str();
        return true;
    }
    return !server_->running();
}

// The values go in as given, without encoding, so more has to bring its own leading "&". Browsers
// do not send the fragment with a request, so the token is not part of the page's request line.
std::string CameraPageServer::pageURL(std::uint16_t frontPort, const std::string& token,
                                      const std::string& more) const {
    return "http://127.0.0.1:" + port_ + (kind_ == Kind::camera ? "/camera.html" : "/phone.html") +
           "#ws=ws://127.0.0.1:" + std::to_string(frontPort) + "&token=" + token + more;
}

std::vector<std::string> CameraPageServer::reportLines() const {
    std::vector<std::string> lines;
    // The whole log is read again on each call, so the result holds all reports so far, not just
    // new ones. The log and the pattern are named locals because the regex iterator refers to both
    // while it runs.
    const std::string log = requests();
    // A line is whole once the request's version follows its path.
    const std::regex request("GET /report\\?(\\S+) HTTP/1\\.");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), request);
         it != std::sregex_iterator(); ++it)
        lines.push_back(percentDecoded((*it)[1].str()));
    return lines;
}

// Each tag has its own count from 0: the first two steps of phone-1 are step-phone-1-0.txt and
// step-phone-1-1.txt.
void CameraPageServer::step(const std::string& tag, const std::string& text) {
    // Written aside and renamed: the page polls, and must never read a half-written step.
    const auto name = "step-" + tag + "-" + std::to_string(steps_[tag]++) + ".txt";
    std::ofstream(folder_ / (name + ".part")) << text;
    std::filesystem::rename(folder_ / (name + ".part"), folder_ / name);
}

std::vector<std::string> chromiumArguments(const std::filesystem::path& profile,
                                           const std::string& url) {
    return {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            // The fake camera gives 20 frames a second unless told.
            "--use-fake-device-for-media-stream=fps=30", "--use-fake-ui-for-media-stream",
            "--user-data-dir=" + profile.string(), url};
}

}  // namespace lumetra::testing
