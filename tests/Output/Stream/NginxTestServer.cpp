/*
 * Runs a real nginx as an RTMP server for tests and inspects what it recorded. The constructor
 * picks the ports; start() writes the configuration, launches the process and polls the kernel's
 * socket table until each port listens. Tests then publish to it, wait for log lines and open the
 * recordings, whose folder depends on the run number that restart() raises. The checks at the end
 * read a recording twice over: through ffprobe for the codec properties, and by walking the FLV
 * bytes for the frame rate in the H.264 parameter set.
 */
#include "NginxTestServer.h"

#include "Platform/Media/NALBitReader.h"

#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <thread>

namespace lumetra::testing {

namespace {
constexpr const char* nginxPath = "/usr/sbin/nginx";
constexpr const char* modules = "/usr/lib/nginx/modules";
}  // namespace

bool listeningOnLoopback(std::uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
    for (const auto& line : splitLines(readText("/proc/net/tcp"))) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A") {
            return true;
        }
    }
    return false;
}

NginxTestServer::NginxTestServer(std::optional<TLS> tls, bool uniqueRecordings)
    : tls_(std::move(tls)), uniqueRecordings_(uniqueRecordings) {
    rtmpPort_ = freeLoopbackPort();
    // Tests the member, since the parameter has been moved from. Both listeners live in one nginx
    // and need different ports, so the second is drawn again while it equals the first.
    if (tls_) {
        do {
            tlsPort_ = freeLoopbackPort();
        } while (tlsPort_ == rtmpPort_);
    }
}

NginxTestServer::~NginxTestServer() {
    stop();
}

// Writes the configuration for the current run, so run_ must be set before. The recording folder
// is created first because nginx is only given its path.
bool NginxTestServer::writeConfiguration() {
    const auto& dir = folder_.path();
    const auto records = dir / ("records-" + std::to_string(run_));
    std::filesystem::create_directories(records);
    if (tls_) {
        // The temporary streams close at the end of each statement, so both PEM files are complete
        // before nginx is started.
        std::ofstream(dir / "cert.pem") << tls_->certificatePEM;
        std::ofstream(dir / "key.pem") << tls_->keyPEM;
    }
    std::ofstream conf(dir / "nginx.conf");
    // With no daemon and no master process, nginx stays the one process that was launched, so
    // signals sent to the child reach the process that serves the clients.
    conf << "daemon off;\n"
         << "master_process off;\n"
         << "error_log " << (dir / "error.log").string() << " info;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "load_module " << modules << "/ngx_rtmp_module.so;\n";
    if (tls_) {
        conf << "load_module " << modules << "/ngx_stream_module.so;\n";
    }
    conf << "events { worker_connections 64; }\n"
         << "rtmp {\n  server {\n    listen 127.0.0.1:" << rtmpPort_ << ";\n"
         << "    chunk_size 4096;\n"
         << "    application live {\n      live on;\n      record all;\n"
         << "      record_path " << records.string() << ";\n"
         << (uniqueRecordings_ ? "      record_unique on;\n" : "") << "    }\n  }\n}\n";
    // The TLS listener only decrypts and forwards bytes to the RTMP port, so nginx's RTMP side
    // sees the same plain protocol either way.
    if (tls_) {
        conf << "stream {\n  server {\n    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
             << "    ssl_certificate " << (dir / "cert.pem").string() << ";\n"
             << "    ssl_certificate_key " << (dir / "key.pem").string() << ";\n"
             << "    proxy_pass 127.0.0.1:" << rtmpPort_ << ";\n  }\n}\n";
    }
    return static_cast<bool>(conf);
}

bool NginxTestServer::start() {
    failure_.clear();
    if (!writeConfiguration()) {
        failure_ = "cannot write the nginx configuration";
        return false;
    }
    // Waiting for the TLS port as well keeps a test from connecting before the second listener is
    // up.
    std::vector<std::uint16_t> ports{rtmpPort_};
    if (tls_) {
        ports.push_back(tlsPort_);
    }
    nginx_ = startNginx(folder_.path(), ports, failure_);
    return nginx_ != nullptr;
}

// Polls every 10 ms. The process is checked before the ports, so a configuration error ends the
// wait at once with nginx's own message instead of after 10 s. With no ports given, a running
// process counts as started.
std::unique_ptr<ChildProgram> startNginx(const std::filesystem::path& dir,
                                         const std::vector<std::uint16_t>& ports,
                                         std::string& failure) {
    const auto errorLog = [&dir] { return readText(dir / "error.log"); };
    if (!std::filesystem::exists(nginxPath)) {
        failure = "nginx is not installed (scripts/bootstrap.sh installs it)";
        return nullptr;
    }
    // The -e option names the log for messages nginx writes before it has read the configuration,
    // so errorLog() can show those too.
    auto nginx = std::make_unique<ChildProgram>(
        nginxPath,
        std::vector<std::string>{"-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                                 (dir / "error.log").string()},
        dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!nginx->running()) {
            failure = "nginx exited at start: " + nginx->errors() + errorLog();
            return nullptr;
        }
        if (std::ranges::all_of(ports, listeningOnLoopback)) {
            return nginx;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    failure = "nginx did not listen within 10 s: " + nginx->errors() + errorLog();
    return nullptr;
}

void NginxTestServer::kill() {
    if (nginx_) {
        nginx_->kill(SIGKILL);
    }
}

// Raising run_ between kill and start gives the new process a folder of its own: after records-0
// comes records-1. The earlier recordings survive, but recording() and recordings() look only in
// the new folder from then on.
bool NginxTestServer::restart() {
    kill();
    ++run_;
    return start();
}

// SIGQUIT asks nginx for a graceful shutdown, which waits for open connections; SIGKILL follows if
// it is still up after the wait. Does nothing when nginx was never started or has already exited,
// so the destructor can call it after a kill().
void NginxTestServer::stop() {
    if (nginx_ && nginx_->running()) {
        nginx_->signal(SIGQUIT);
        if (!nginx_->wait(10)) {
            nginx_->kill(SIGKILL);
        }
    }
}

// Only builds the path; the file need not exist. With unique recordings the name also carries a
// time, so use recordings() there.
std::filesystem::path NginxTestServer::recording(const std::string& key) const {
    return folder_.path() / ("records-" + std::to_string(run_)) / (key + ".flv");
}

std::vector<std::filesystem::path> NginxTestServer::recordings(const std::string& key) const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    const auto records = folder_.path() / ("records-" + std::to_string(run_));
    // The error code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(records, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(key) && name.ends_with(".flv")) {
            files.push_back(entry.path());
        }
    }
    // A unique recording's name ends in its start's seconds.
    std::ranges::sort(files);
    return files;
}

std::string NginxTestServer::errorLog() const {
    return readText(folder_.path() / "error.log");
}

// The log is read afresh on each call. Its path is the same for each run and nginx appends to it,
// so lines from before a restart() are found as well.
std::vector<std::string> NginxTestServer::logLines(const std::string& text) const {
    std::vector<std::string> lines;
    for (auto& line : splitLines(errorLog())) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The text may already be in the log, in which case this returns at once. With seconds at 0 or
// below it returns false without looking.
bool NginxTestServer::waitForLog(const std::string& text, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!logLines(text).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

nlohmann::json probeStreams(const std::filesystem::path& file) {
    const auto result = runProgram(
        "/usr/bin/ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,profile,width,height,has_b_frames,sample_rate,"
         "channels",
         "-of", "json", file.string()});
    if (result.status != 0) {
        // A null JSON value, whose size is 0, so a caller's check on the stream count fails
        // cleanly.
        return {};
    }
    return nlohmann::json::parse(result.output)["streams"];
}

namespace {

// The frame rate the stream's H.264 parameter sets declare (their timing information), read
// from the AVC sequence header of the recording: nginx keeps no onMetaData in its recordings.
std::optional<double> declaredFrameRate(const std::filesystem::path& file) {
    const std::string text = readText(file);
    const std::span<const std::uint8_t> flv(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
    std::size_t at = 9 + 4;  // the header and the first previous-tag size
    // Each FLV tag has an 11-byte header (type, 24-bit size, timestamp, stream id), its data and a
    // 4-byte size of the whole tag. Size bytes 00 01 2C mean 300, so the next tag starts 315 bytes
    // on.
    while (at + 11 <= flv.size()) {
        const std::size_t size = std::size_t(flv[at + 1]) << 16 | std::size_t(flv[at + 2]) << 8 |
                                 std::size_t(flv[at + 3]);
        if (at + 11 + size > flv.size()) {
            return std::nullopt;
        }
        const std::uint8_t* data = flv.data() + at + 11;
        // A video tag holding the AVC sequence header: its avcC's first SPS.
        if (flv[at] == 9 && size > 13 && (data[0] & 0x0f) == 7 && data[1] == 0) {
            // Five bytes of video tag header come before the avcC: frame type and codec, packet
            // type and a 24-bit composition time. In the avcC, the low five bits of byte 5 count
            // the SPS units, bytes 6 and 7 hold the first one's length and its data starts at byte
            // 8. The extra 1 skips the NAL header.
            const std::uint8_t* avcC = data + 5;
            const std::size_t length = std::size_t(avcC[6]) << 8 | avcC[7];
            if ((avcC[5] & 0x1f) == 0 || 5 + 8 + length > size) {
                return std::nullopt;
            }
            NALBitReader sps(std::span<const std::uint8_t>(avcC + 8 + 1, length - 1));
            // A failed read yields 0 and clears ok, so the parse runs on without a check at each
            // field and the verdict falls at the end.
            bool ok = true;
            const auto bits = [&](int count) {
                const auto value = sps.bits(count);
                ok = ok && value.has_value();
                return value.value_or(0);
            };
            const auto ue = [&] {
                const auto value = sps.unsignedGolomb();
                ok = ok && value.has_value();
                return value.value_or(0);
            };
            // SPS fields have no markers, so each must be read in order with its exact width, even
            // when its value is not used; one skipped field would shift all that follow.
            const std::uint32_t profile = bits(8);
            bits(16);  // constraint flags, level
            ue();      // id
            // These profiles add chroma format, bit depths and scaling matrix flags. Chroma format
            // 3 (4:4:4) brings one more bit.
            if (profile == 100 || profile == 110 || profile == 122 || profile == 244 ||
                profile == 44 || profile == 83 || profile == 86 || profile == 118 ||
                profile == 128) {
                if (ue() == 3) {
                    bits(1);
                }
                ue();
                ue();
                bits(1);
                if (bits(1) != 0) {
                    return std::nullopt;  // scaling matrices: not what our encoder writes
                }
            }
            ue();  // log2 of the largest frame number, less 4
            const std::uint32_t orderType = ue();
            if (orderType == 0) {
                ue();
            } else if (orderType == 1) {
                return std::nullopt;
            }
            ue();     // reference frames
            bits(1);  // gaps allowed
            ue();     // width in macroblocks
            ue();     // height in map units
            if (bits(1) == 0) {
                bits(1);
            }
            bits(1);  // direct 8x8 inference
            // Cropping offsets for the four sides. A 1080-line picture needs them, as 68
            // macroblock rows make 1088 lines.
            if (bits(1) != 0) {
                ue();
                ue();
                ue();
                ue();
            }
            if (bits(1) == 0) {
                return std::nullopt;  // no VUI
            }
            // Aspect ratio code 255 means that an explicit ratio follows, 16 bits each for width
            // and height.
            if (bits(1) != 0 && bits(8) == 255) {
                bits(32);
            }
            if (bits(1) != 0) {
                bits(1);
            }
            if (bits(1) != 0) {
                bits(4);
                if (bits(1) != 0) {
                    bits(24);
                }
            }
            if (bits(1) != 0) {
                ue();
                ue();
            }
            if (bits(1) == 0) {
                return std::nullopt;  // no timing information
            }
            const double unitsInTick = bits(32);
            const double timeScale = bits(32);
            if (!ok || unitsInTick == 0) {
                return std::nullopt;
            }
            // H.264 counts two ticks per frame, one for each field: a time scale of 60 with 1 unit
            // per tick gives 60 / 2 = 30 fps.
            return timeScale / (2 * unitsInTick);
        }
        at += 11 + size + 4;
    }
    return std::nullopt;
}

}  // namespace

void expectProgramStream1080p30(const std::filesystem::path& recording) {
    const auto streams = probeStreams(recording);
    // A fatal check leaves only this function; the calling test runs on.
    ASSERT_EQ(streams.size(), 2u) << streams.dump();
    for (const auto& stream : streams) {
        if (stream["codec_type"] == "video") {
            EXPECT_EQ(stream["codec_name"], "h264");
            EXPECT_EQ(stream["profile"], "High");
            EXPECT_EQ(stream["width"], 1920);
            EXPECT_EQ(stream["height"], 1080);
            EXPECT_EQ(stream["has_b_frames"], 0);
            // The rate the stream declares: the reader's own guess from the first frames'
            // times follows the wall clock the frames were stamped with.
            EXPECT_EQ(declaredFrameRate(recording), 30.0);
        } else {
            // ffprobe prints the sample rate as a JSON string but the channel count as a number,
            // hence the quotes on one only.
            EXPECT_EQ(stream["codec_name"], "aac");
            EXPECT_EQ(stream["profile"], "LC");
            EXPECT_EQ(stream["sample_rate"], "48000");
            EXPECT_EQ(stream["channels"], 2);
        }
    }
}

}  // namespace lumetra::testing
