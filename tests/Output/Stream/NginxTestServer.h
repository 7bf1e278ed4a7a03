#pragma once

#include "TestSupport/LoopbackPort.h"

#include "TestSupport/ChildProgram.h"

#include <nlohmann/json.hpp>
#include "TestSupport/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Whether something listens on 127.0.0.1:port, read from the kernel's socket table rather than
// by connecting, so that the server logs no client of ours.
bool listeningOnLoopback(std::uint16_t port);
// Starts nginx on the configuration dir/nginx.conf (prefix dir, error log dir/error.log) and
// waits up to 10 s until it listens on every port; none with the reason in failure.
std::unique_ptr<ChildProgram> startNginx(const std::filesystem::path& dir,
                                         const std::vector<std::uint16_t>& ports,
                                         std::string& failure);

// A private nginx with the RTMP module on a free loopback port, its prefix, configuration,
// logs and recordings in a temporary folder. Every stream published to the application "live"
// is recorded as <key>.flv, or, with unique recordings, each publish as <key>-<time>.flv. With a
// certificate it also terminates TLS on a second port (nginx's stream module) and passes the
// connection on to the RTMP port.
class NginxTestServer {
public:
    struct TLS {
        std::string certificatePEM;
        std::string keyPEM;
    };

    explicit NginxTestServer(std::optional<TLS> tls = std::nullopt,
                             bool uniqueRecordings = false);
    ~NginxTestServer();

    // Starts nginx and waits until it listens; false with nginx's own error text in failure().
    bool start();
    const std::string& failure() const { return failure_; }
    // Kills nginx at once (no goodbye to its clients).
    void kill();
    // Starts it again on the same ports, recording into a new folder.
    bool restart();
    // Stops it the polite way.
    void stop();

    std::uint16_t rtmpPort() const { return rtmpPort_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    std::filesystem::path recording(const std::string& key) const;
    // Every recording of the key in this run's folder, oldest publish first.
    std::vector<std::filesystem::path> recordings(const std::string& key) const;
    std::string errorLog() const;
    // The error log's lines that contain text.
    std::vector<std::string> logLines(const std::string& text) const;
    // Waits (up to seconds) until a log line contains text.
    bool waitForLog(const std::string& text, double seconds = 10) const;

private:
    bool writeConfiguration();

    TempDir folder_;
    std::optional<TLS> tls_;
    bool uniqueRecordings_ = false;
    std::uint16_t rtmpPort_ = 0;
    std::uint16_t tlsPort_ = 0;
    int run_ = 0;
    std::unique_ptr<ChildProgram> nginx_;
    std::string failure_;
};

// ffprobe's streams of a recording (codec, profile, size, B-frames, rate, sample rate,
// channels); empty when ffprobe fails.
nlohmann::json probeStreams(const std::filesystem::path& file);
// Expects the program stream at its default preset: 1920 x 1080 H.264 High at 30 fps without
// B-frames, with AAC-LC at 48 kHz stereo.
void expectProgramStream1080p30(const std::filesystem::path& recording);

}  // namespace lumetra::testing
