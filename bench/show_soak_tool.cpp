// A show held for a while: the application under Xvfb with its own media server, four headless
// Chromium pages publishing their fake camera (each a different test clip made here with ffmpeg),
// Auto Smart on, one recording session of the program and the four cameras (started as an operator
// does, REC and the session picker), and the program streamed to a private nginx with its RTMP
// module. Every minute one row: the application's RSS and PSS, the performance monitor's footprint
// and what its textures hold; the main queue's hop p95 and longest hop (the latency monitor's
// figures, the worst they showed in the minute); the longest main-queue stall (the longest wait
// for the pong of a WebSocket ping sent to the control server every 100 ms, answered from the
// main queue in one hop, so it also sees a stall that holds back the monitor's own timer) and the
// longest round trip of a /health request (three hops in turn); the render rate; each output's
// frames written (the video frames in the whole fragments of its file so far; the stream's as the
// application counts them) and dropped; the stream's reconnects, the cameras online and the media
// server's restarts. At the end the application quits, every file is read to its end with ffprobe
// and its frame count held against the session report's written count, and one verdict line
// follows: footprint growth after minute 2 at most 1 MB a minute, no stall of 1 s or more, all four
// cameras online at the end, every file whole.
//
// With --demo-recording (N is 1 by default) it measures what recording and streaming cost the main
// queue, on the built-in demo camera alone: no browser cameras, Auto Smart left off, the demo
// camera on program (made so with camera.switch when it is not), the stream not started at
// launch. First N minutes idle, then N minutes with a recording session of the program and the
// demo camera (REC and the picker, every row left ticked) and the stream started with param.set
// pipeline.stream; each phase samples /perf every 5 s (the main queue's hop p95, the render rate)
// and the process's CPU time, one row a minute, and prints the median and the largest hop p95 of
// its samples. Then REC again ends the session; the demo camera's file is decoded (framemd5) and
// its runs of identical consecutive pictures counted per second of its ffprobe duration; the
// program's file's frames are held against the pictures offered to its tap (the session report's
// frames.offered: the application reports no render count). Its verdict: the hop p95 median while
// recording and streaming within max(15 ms, 25 %) of the idle one, the demo camera's file at 29
// or more distinct pictures a second, every file whole (its frames the report's written count),
// the program's offered pictures all written, repeated or counted dropped, a clean exit.
//
//   show_soak_tool [--minutes N (30)]
//   show_soak_tool --demo-recording [--minutes N (1)]
//
// Everything runs in a network, PID and mount namespace of its own (the media server offers no
// loopback candidates), with its own /tmp inside the run's folder and its own /dev/shm: when the
// tool ends or is interrupted, the namespace's first process ends, the kernel ends every process
// in it, and the tool removes the run's folder. Environment: LUMETRA_SOAK_APP (the executable,
// ../lumetra beside this program by default), LUMETRA_SOAK_LOGS (a folder that keeps the run's
// logs and a picture from each recording), LUMETRA_SOAK_SHOTS (a folder for a screenshot of the
// session picker). Needs unshare,
// Xvfb, xdotool, chromium and python3 (not for --demo-recording), janus, nginx with its RTMP
// module, ffmpeg and ffprobe.

#include "BrowserCameraPage.h"
#include "MediaServer/ServerCredentials.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "Output/Stream/NginxTestServer.h"
#include "Pairing/RoomAccessToken.h"
#include "Receiver/CameraPageServer.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LoopbackPort.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"
#include "ToolArguments.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using bench::seconds;

constexpr const char* insideVariable = "LUMETRA_SOAK_INSIDE";
constexpr int cameraCount = 4;
// Below this much free space on the recordings' disk the run ends early.
constexpr double minimumFreeGB = 22;

std::atomic<int> interruptions{0};

void noteInterruption(int) {
    interruptions.fetch_add(1);
}

void onInterruption(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// ---- Outside: the namespace's parent ------------------------------------------------------

// The namespace's first process, unshare's child; 0 while it has none.
pid_t childOf(pid_t parent) {
    std::istringstream children(testing::readText(
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
    pid_t child = 0;
    children >> child;
    return child;
}

// Runs this program again as the first process of new namespaces. unshare and that process
// die with their parent (SIGKILL on its death), so nothing outlives this process; an
// interruption here is handed on as SIGTERM, a second one as SIGKILL. The run's folder is made
// and removed here, so a run that ends in any way leaves none behind.
int runOutside(int argc, char** argv) {
    const testing::TempDir folder;
    std::vector<std::string> arguments{"/usr/bin/unshare", "--net",  "--pid", "--fork",
                                       "--mount-proc",     "--kill-child"};
    if (::geteuid() != 0) {
        arguments.push_back("--map-root-user");
    }
    arguments.push_back(fs::read_symlink("/proc/self/exe").string());
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    onInterruption(noteInterruption);
    const pid_t unshare = ::fork();
    if (unshare < 0) {
        std::perror("fork");
        return 2;
    }
    if (unshare == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv(insideVariable, folder.path().c_str(), 1);
        std::vector<char*> argvOut;
        for (auto& argument : arguments) {
            argvOut.push_back(argument.data());
        }
        argvOut.push_back(nullptr);
        ::execv(argvOut[0], argvOut.data());
        std::perror("unshare");
        ::_exit(127);
    }
    int handedOn = 0;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(unshare, &status, WNOHANG);
        if (done == unshare) {
            if (handedOn >= 2) {
                say("verdict: FAIL: interrupted twice, the run was ended without its checks");
                return 1;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
        if (interruptions.load() > handedOn) {
            handedOn = interruptions.load();
            if (const pid_t inner = childOf(unshare); inner > 0) {
                ::kill(inner, handedOn == 1 ? SIGTERM : SIGKILL);
            } else {
                ::kill(unshare, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// ---- Inside: the show --------------------------------------------------------------------

struct HTTPAnswer {
    int status = 0;
    std::string body;
};

// A TCP connection to 127.0.0.1 whose reads and writes give up after the seconds; -1 when it
// could not be made.
int connectLoopback(std::uint16_t port, double timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    timeval limit{};
    limit.tv_sec = long(timeout);
    limit.tv_usec = long((timeout - double(limit.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request to the control server on 127.0.0.1; none when it failed or took longer than
// the seconds.
std::optional<HTTPAnswer> request(std::uint16_t port, const std::string& method,
                                  const std::string& path, const std::string& body = {},
                                  double timeout = 5) {
    const int fd = connectLoopback(port, timeout);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<HTTPAnswer> answer;
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       "Connection: close\r\nContent-Type: application/json\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        std::string reply;
        std::array<char, 16384> buffer{};
        ssize_t count = 0;
        while ((count = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
            reply.append(buffer.data(), std::size_t(count));
        }
        const auto split = reply.find("\r\n\r\n");
        if (count == 0 && reply.starts_with("HTTP/1.1 ") && split != std::string::npos) {
            answer = HTTPAnswer{std::atoi(reply.c_str() + 9), reply.substr(split + 4)};
        }
    }
    ::close(fd);
    return answer;
}

// A stalled main queue answers late: a figure read waits up to 30 s.
json getJSON(std::uint16_t port, const std::string& path) {
    const auto answer = request(port, "GET", path, {}, 30);
    if (!answer || answer->status != 200) {
        return nullptr;
    }
    return json::parse(answer->body, nullptr, false);
}

// The reply of a command, or an empty object.
json command(std::uint16_t port, const json& message) {
    const auto answer = request(port, "POST", "/command", message.dump(), 20);
    if (!answer) {
        return {{"problem", "no answer within 20 s"}};
    }
    auto reply = json::parse(answer->body, nullptr, false);
    return reply.is_discarded() ? json{{"status", answer->status}, {"body", answer->body}} : reply;
}

// A param.set of path to value, with the message id; the reply as command gives it.
json setParameter(std::uint16_t port, const std::string& id, const std::string& path, int value) {
    return command(
        port, {{"sv", 1}, {"id", id}, {"type", "param.set"}, {"path", path}, {"value", value}});
}

// The longest of the figures noted since the last take; any thread.
class LongestSince {
public:
    void note(double ms) {
        std::lock_guard lock(lock_);
        longest_ = std::max(longest_, ms);
    }
    double take() {
        std::lock_guard lock(lock_);
        return std::exchange(longest_, 0.0);
    }

private:
    std::mutex lock_;
    double longest_ = 0;
};

// Probes the main queue with one hop: a WebSocket ping on the control server's /ws every
// 100 ms, read on the server's network thread and answered from the main queue; keeps the
// longest wait for its pong since the last take. A connection that fails is opened again, and
// the wait goes on over it: a stall that holds the upgrade back still counts.
class StallProbe {
public:
    explicit StallProbe(std::uint16_t port)
        : thread_([this, port](std::stop_token stop) { run(port, stop); }) {}

    // The longest wait in milliseconds since the last call.
    double take() { return longest_.take(); }

private:
    static constexpr double timeoutSeconds = 30;

    void run(std::uint16_t port, const std::stop_token& stop) {
        std::uint64_t sequence = 0;
        int fd = -1;
        std::optional<Clock::time_point> waitingSince;
        while (!stop.stop_requested()) {
            if (!waitingSince) {
                waitingSince = Clock::now();
            }
            if (fd < 0) {
                fd = openWebSocket(port);
            }
            if (fd >= 0 && ping(fd, ++sequence)) {
                longest_.note(seconds(*waitingSince, Clock::now()) * 1000);
                waitingSince.reset();
            } else {
                if (fd >= 0) {
                    ::close(fd);
                    fd = -1;
                }
                longest_.note(seconds(*waitingSince, Clock::now()) * 1000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // An upgraded connection to /ws, or -1.
    static int openWebSocket(std::uint16_t port) {
        const int fd = connectLoopback(port, timeoutSeconds);
        if (fd < 0) {
            return -1;
        }
        const std::string upgrade =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        std::string head;
        if (::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) == ssize_t(upgrade.size())) {
            char byte = 0;
            while (head.size() < 4096 && !head.ends_with("\r\n\r\n") &&
                   ::recv(fd, &byte, 1, 0) == 1) {
                head.push_back(byte);
            }
        }
        if (!head.starts_with("HTTP/1.1 101") || !head.ends_with("\r\n\r\n")) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool sendFrame(int fd, std::uint8_t opcode, std::span<const std::uint8_t> payload) {
        // A client's frames are masked; payloads here stay under 126 bytes.
        constexpr std::array<std::uint8_t, 4> mask{0x5a, 0x17, 0xc3, 0x9e};
        std::vector<std::uint8_t> frame{std::uint8_t(0x80 | opcode),
                                        std::uint8_t(0x80 | payload.size())};
        frame.insert(frame.end(), mask.begin(), mask.end());
        for (std::size_t i = 0; i < payload.size(); ++i) {
            frame.push_back(payload[i] ^ mask[i % 4]);
        }
        return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

    static bool receiveAll(int fd, std::uint8_t* into, std::size_t count) {
        while (count > 0) {
            const ssize_t got = ::recv(fd, into, count, 0);
            if (got <= 0) {
                return false;
            }
            into += got;
            count -= std::size_t(got);
        }
        return true;
    }

    // Sends one ping and reads frames until its pong; answers the server's own pings.
    static bool ping(int fd, std::uint64_t sequence) {
        std::array<std::uint8_t, 8> mine{};
        for (int i = 0; i < 8; ++i) {
            mine[std::size_t(i)] = std::uint8_t(sequence >> (56 - 8 * i));
        }
        if (!sendFrame(fd, 0x9, mine)) {
            return false;
        }
        std::vector<std::uint8_t> payload;
        while (true) {
            std::array<std::uint8_t, 2> head{};
            if (!receiveAll(fd, head.data(), head.size())) {
                return false;
            }
            std::uint64_t length = head[1] & 0x7f;
            if (length >= 126) {
                std::array<std::uint8_t, 8> extended{};
                const std::size_t bytes = length == 126 ? 2 : 8;
                if (!receiveAll(fd, extended.data(), bytes)) {
                    return false;
                }
                length = 0;
                for (std::size_t i = 0; i < bytes; ++i) {
                    length = length << 8 | extended[i];
                }
            }
            if (length > (1u << 24)) {
                return false;
            }
            payload.resize(std::size_t(length));
            if (!receiveAll(fd, payload.data(), payload.size())) {
                return false;
            }
            const int opcode = head[0] & 0x0f;
            if (opcode == 0x8) {
                return false;
            }
            if (opcode == 0x9 && !sendFrame(fd, 0xA, payload)) {
                return false;
            }
            if (opcode == 0xA && std::ranges::equal(payload, mine)) {
                return true;
            }
        }
    }

    LongestSince longest_;
    std::jthread thread_;
};

// The round trip of a /health request every 100 ms: its accept, its request and its close each
// hop to the main queue in turn, so it adds up the waits of three hops.
class HealthProbe {
public:
    explicit HealthProbe(std::uint16_t port)
        : thread_([this, port](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const auto start = Clock::now();
                  (void)request(port, "GET", "/health", {}, 30);
                  longest_.note(seconds(start, Clock::now()) * 1000);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}

    // The longest round trip in milliseconds since the last call.
    double take() { return longest_.take(); }

private:
    LongestSince longest_;
    std::jthread thread_;
};

// ---- Fragmented MP4: video frames written so far ------------------------------------------

std::uint32_t big32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// Calls visit with each box's type and payload in the bytes; stops at a box that does not fit.
void forEachBox(std::span<const std::uint8_t> bytes,
                const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uint64_t size = big32(&bytes[at]);
        std::size_t header = 8;
        if (size == 1 && at + 16 <= bytes.size()) {
            size = std::uint64_t(big32(&bytes[at + 8])) << 32 | big32(&bytes[at + 12]);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || at + size > bytes.size()) {
            return;
        }
        visit(std::string_view(reinterpret_cast<const char*>(&bytes[at + 4]), 4),
              bytes.subspan(at + header, std::size_t(size) - header));
        at += std::size_t(size);
    }
}

// The video frames in the whole fragments of a fragmented MP4 (a fragment whose media data is
// complete), read as far as the file is written; none without a video track.
std::optional<std::int64_t> fragmentedVideoFrames(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!in || error) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> videoTrack;
    std::int64_t frames = 0;
    std::int64_t pending = 0;
    std::uint64_t at = 0;
    std::vector<std::uint8_t> payload;
    while (at + 8 <= size) {
        std::array<std::uint8_t, 16> head{};
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(head.data()), 16);
        in.clear();
        std::uint64_t boxSize = big32(head.data());
        std::uint64_t header = 8;
        if (boxSize == 1) {
            boxSize = std::uint64_t(big32(&head[8])) << 32 | big32(&head[12]);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        if (boxSize < header || at + boxSize > size) {
            break;
        }
        const std::string_view type(reinterpret_cast<const char*>(&head[4]), 4);
        if (type == "moov" || type == "moof") {
            payload.resize(std::size_t(boxSize - header));
            in.seekg(std::streamoff(at + header));
            in.read(reinterpret_cast<char*>(payload.data()), std::streamsize(payload.size()));
            in.clear();
        }
        if (type == "moov") {
            forEachBox(payload, [&](std::string_view kind, std::span<const std::uint8_t> trak) {
                if (kind != "trak") {
                    return;
                }
                std::optional<std::uint32_t> id;
                bool video = false;
                forEachBox(trak, [&](std::string_view child, std::span<const std::uint8_t> box) {
                    if (child == "tkhd" && box.size() >= 24) {
                        id = big32(&box[box[0] == 1 ? 20 : 12]);
                    } else if (child == "mdia") {
                        forEachBox(box, [&](std::string_view part, std::span<const std::uint8_t> h) {
                            video = video || (part == "hdlr" && h.size() >= 12 &&
                                              std::memcmp(&h[8], "vide", 4) == 0);
                        });
                    }
                });
                if (video && id) {
                    videoTrack = id;
                }
            });
        } else if (type == "moof") {
            pending = 0;
            forEachBox(payload, [&](std::string_view kind, std::span<const std::uint8_t> traf) {
                if (kind != "traf") {
                    return;
                }
                std::optional<std::uint32_t> id;
                std::int64_t samples = 0;
                forEachBox(traf, [&](std::string_view child, std::span<const std::uint8_t> box) {
                    if (child == "tfhd" && box.size() >= 8) {
                        id = big32(&box[4]);
                    } else if (child == "trun" && box.size() >= 8) {
                        samples += big32(&box[4]);
                    }
                });
                if (id && id == videoTrack) {
                    pending += samples;
                }
            });
        } else if (type == "mdat") {
            frames += std::exchange(pending, 0);
        }
        at += boxSize;
    }
    if (!videoTrack) {
        return std::nullopt;
    }
    return frames;
}

// ---- What the application reports ---------------------------------------------------------

// The figures of the developer diagnostics dump that the control server does not serve.
struct DumpFigures {
    std::optional<std::int64_t> restarts;
    std::string stream;  // the stream line, "off", "live · ..."
    std::optional<std::int64_t> streamFrames;
    std::optional<std::int64_t> streamDropped;
    std::optional<std::int64_t> streamReconnects;
    // The latency monitor's longest hop of its last 30 samples.
    std::optional<double> worstHopMs;
    // Each active recording's label and its dropped frames.
    std::map<std::string, std::int64_t> recordings;
    // What the application's textures hold.
    std::optional<std::int64_t> textureMB;
};

DumpFigures readDump(const fs::path& file) {
    DumpFigures figures;
    const auto lines = testing::splitLines(testing::readText(file));
    bool inRecordings = false;
    static const std::regex restarts(R"(restarts: ([0-9]+))");
    static const std::regex counts(R"(· ([0-9]+) frames · ([0-9]+) dropped)");
    static const std::regex dropped(R"(^([0-9]+) frame\(s\) dropped$)");
    static const std::regex reconnects(R"(reconnects ([0-9]+))");
    static const std::regex worst(R"(^Main queue: [0-9.]+ ms  ·  worst ([0-9.]+) ms)");
    static const std::regex textures(R"(^GPU memory: textures ([0-9]+) MB)");
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, worst)) {
            figures.worstHopMs = std::stod(match[1].str());
        }
        if (std::regex_search(line, match, textures)) {
            figures.textureMB = std::stoll(match[1].str());
        }
        if (line.starts_with("Supervisor: ") && std::regex_search(line, match, restarts)) {
            figures.restarts = std::stoll(match[1].str());
        } else if (line.starts_with("Stream: ")) {
            figures.stream = line.substr(8);
            if (std::regex_search(line, match, counts)) {
                figures.streamFrames = std::stoll(match[1].str());
                figures.streamDropped = std::stoll(match[2].str());
            }
            if (std::regex_search(line, match, reconnects)) {
                figures.streamReconnects = std::stoll(match[1].str());
            }
        }
        if (line.starts_with("[")) {
            inRecordings = line == "[Recordings]";
            continue;
        }
        const auto colon = line.rfind(": ");
        if (!inRecordings || colon == std::string::npos) {
            continue;
        }
        const std::string state = line.substr(colon + 2);
        if (state == "recording") {
            figures.recordings[line.substr(0, colon)] = 0;
        } else if (std::regex_match(state, match, dropped)) {
            figures.recordings[line.substr(0, colon)] = std::stoll(match[1].str());
        }
    }
    return figures;
}

struct Footprint {
    double rssMB = 0;
    double pssMB = 0;
};

Footprint footprintOf(pid_t pid) {
    Footprint footprint;
    for (const auto& line : testing::splitLines(
             testing::readText("/proc/" + std::to_string(pid) + "/smaps_rollup"))) {
        const auto kB = [&] { return std::atof(line.c_str() + line.find(':') + 1) / 1024; };
        if (line.starts_with("Rss:")) {
            footprint.rssMB = kB();
        } else if (line.starts_with("Pss:")) {
            footprint.pssMB = kB();
        }
    }
    return footprint;
}

double freeGB(const fs::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return 0;
    }
    return double(disk.f_bavail) * double(disk.f_frsize) / 1e9;
}

// Slope of the least-squares line through the points, per unit of x; none below 2 points.
std::optional<double> slope(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) {
        return std::nullopt;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The camera pages' identities.
std::string cameraIdentity(int index) {
    return "camera-" + std::to_string(index + 1);
}

// The test clips: 1280 x 720 at 30 frames a second, 10 s each, Motion JPEG (what Chromium's
// fake capture device loops from a file); four different pictures.
std::optional<std::string> makeClips(const fs::path& folder, std::vector<fs::path>& clips) {
    const std::array<const char*, cameraCount> sources{
        "testsrc2=size=1280x720:rate=30",
        "smptehdbars=size=1280x720:rate=30,drawbox=x='mod(t*200,1180)':y=300:w=100:h=100:"
        "color=white:t=fill",
        "gradients=size=1280x720:rate=30:speed=0.02:n=4",
        "testsrc=size=1280x720:rate=30",
    };
    std::vector<std::unique_ptr<testing::ChildProgram>> encoders;
    for (int i = 0; i < cameraCount; ++i) {
        clips.push_back(folder / ("clip-" + std::to_string(i + 1) + ".mjpeg"));
        encoders.push_back(std::make_unique<testing::ChildProgram>(
            "/usr/bin/ffmpeg",
            // 4:2:0: Chromium's file camera shows no picture from a 4:4:4 JPEG, which ffmpeg
            // makes of an RGB source unless told.
            std::vector<std::string>{"-v", "error", "-y", "-f", "lavfi", "-i", sources[i], "-t",
                                     "10", "-pix_fmt", "yuvj420p", "-q:v", "5", "-f", "mjpeg",
                                     clips.back().string()},
            folder));
    }
    for (auto& encoder : encoders) {
        if (encoder->wait(120) != 0) {
            return "ffmpeg could not make a test clip: " + encoder->errors();
        }
    }
    return std::nullopt;
}

struct ProbedFile {
    bool whole = false;
    std::int64_t frames = 0;
    std::int64_t packets = 0;
    double duration = 0;
    std::string errors;
};

// Starts ffprobe reading every video frame of a file.
std::unique_ptr<testing::ChildProgram> startProbe(const fs::path& file, const fs::path& folder) {
    return std::make_unique<testing::ChildProgram>(
        "/usr/bin/ffprobe",
        std::vector<std::string>{"-v", "error", "-select_streams", "v:0", "-count_frames",
                                 "-count_packets", "-show_entries",
                                 "stream=nb_read_frames,nb_read_packets:format=duration", "-of",
                                 "json", file.string()},
        folder);
}

ProbedFile finishProbe(testing::ChildProgram& probe) {
    ProbedFile result;
    const auto status = probe.wait(1800);
    if (!status) {
        probe.kill(SIGKILL);
        result.errors = "ffprobe did not finish";
        return result;
    }
    result.errors = probe.errors();
    const auto answer = json::parse(probe.output(), nullptr, false);
    if (*status != 0 || !answer.is_object() || !answer["streams"].is_array() ||
        answer["streams"].empty()) {
        result.errors += "ffprobe exit " + std::to_string(*status);
        return result;
    }
    const auto& stream = answer["streams"][0];
    const auto number = [](const json& value) {
        return value.is_string() ? std::atof(value.get<std::string>().c_str()) : 0.0;
    };
    result.frames = std::int64_t(number(stream.value("nb_read_frames", json())));
    result.packets = std::int64_t(number(stream.value("nb_read_packets", json())));
    result.duration = number(answer["format"].value("duration", json()));
    result.whole = result.errors.empty() && result.frames > 0 && result.frames == result.packets;
    return result;
}

// One output's column: frames written and dropped, "-" for what is not known.
std::string column(std::optional<std::int64_t> written, std::optional<std::int64_t> dropped) {
    const auto text = [](std::optional<std::int64_t> value) {
        return value ? std::to_string(*value) : std::string("-");
    };
    return text(written) + "/" + text(dropped);
}

// The process's CPU time so far in seconds, user and system, all its threads.
std::optional<double> cpuSeconds(pid_t pid) {
    const auto text = testing::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // From the state on, the third field: utime and stime are the 14th and 15th.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : std::ranges::max(values);
}

// Runs of identical consecutive pictures in a decoding's framemd5 lines, and its frames.
struct Pictures {
    std::int64_t frames = 0;
    std::int64_t distinct = 0;
    std::int64_t uniqueHashes = 0;
};

Pictures countPictures(const std::string& framemd5) {
    Pictures pictures;
    std::string previous;
    std::set<std::string> hashes;
    for (const auto& line : testing::splitLines(framemd5)) {
        if (line.empty() || line.starts_with("#")) {
            continue;
        }
        // stream, dts, pts, duration, size, hash
        const auto comma = line.rfind(',');
        if (comma == std::string::npos) {
            continue;
        }
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        ++pictures.frames;
        pictures.distinct += hash != previous ? 1 : 0;
        hashes.insert(hash);
        previous = std::move(hash);
    }
    pictures.uniqueHashes = std::int64_t(hashes.size());
    return pictures;
}

class Show {
public:
    Show(int minutes, bool demoRecording) : minutes_(minutes), demoRecording_(demoRecording) {}
    ~Show() {
        if (!ended_) {
            endEverything();
        }
    }

    int run();
    // The --demo-recording mode.
    int runDemo();

private:
    bool interrupted() const { return interruptions.load() > 0; }
    bool fail(const std::string& cause) {
        const std::string why = interrupted() ? "interrupted: " + cause : cause;
        failures_.push_back(why);
        say("FAILED: " + why);
        return false;
    }
    fs::path dataFolder() const { return folder_ / "app" / "home" / ".local" / "share" / "Lumetra"; }
    fs::path videos() const { return folder_ / "app" / "home" / "Videos" / "Lumetra"; }
    fs::path dump() const { return dataFolder() / "Diagnostics" / "dev-diagnostics.txt"; }
    std::string events() const {
        return testing::readText(dataFolder() / "Logs" / "lumetra-events.log");
    }
    bool appRunning() {
        if (app_ <= 0) {
            return false;
        }
        int status = 0;
        if (::waitpid(app_, &status, WNOHANG) == app_) {
            appStatus_ = status;
            app_ = -1;
            return false;
        }
        return true;
    }
    // Waits (checking every 200 ms) until the condition holds; false on time-out, interruption
    // or the application's end.
    bool waitUntil(double forSeconds, const std::function<bool()>& condition) {
        const auto start = Clock::now();
        while (seconds(start, Clock::now()) < forSeconds) {
            if (condition()) {
                return true;
            }
            if (interrupted() || !appRunning()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return condition();
    }
    std::string xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"-c", "DISPLAY=:" + display_ + " exec xdotool"};
        for (const auto& argument : arguments) {
            all[1] += " " + argument;
        }
        const auto result = testing::runProgram("/bin/sh", all, 20);
        return result.status == 0 ? std::string() : "xdotool failed: " + result.errors;
    }
    int onlineCameras(const json& discover) const {
        int online = 0;
        if (discover.is_object() && discover.contains("cameras") &&
            discover["cameras"].is_array()) {
            for (const auto& camera : discover["cameras"]) {
                if (!camera.is_object()) {
                    continue;
                }
                const auto id = camera.value("id", "");
                online += id.starts_with("camera-") && camera.value("online", false) ? 1 : 0;
            }
        }
        return online;
    }

    bool start();
    bool launch();
    bool startRecording(bool untickDemo = true);
    void soak();
    void finish();
    void endEverything();
    std::string outputColumn(const DumpFigures& figures, const std::string& fileEnd,
                             const std::string& label) const;

    // One phase of the demo mode: its samples every 5 s.
    struct Phase {
        std::string name;
        std::vector<double> hopP95Ms;
        std::vector<double> renderFPS;
        std::vector<double> cpuPercent;
        double worstHopMs = 0;
        double stallMs = 0;
        int minutes = 0;
    };
    bool startDemo();
    bool demoOnProgram();
    Phase measure(const std::string& name);
    bool stopSession(json& report);
    struct DemoFiles {
        // Runs of identical consecutive pictures in the demo camera's file, a second.
        std::optional<double> demoPicturesPerSecond;
        std::optional<std::int64_t> programFrames;
        std::optional<std::int64_t> programOffered;
        // Offered = written + repeated + dropped.
        std::optional<bool> programAccounted;
    };
    DemoFiles checkDemoFiles(const json& report);
    void quitApplication();
    void keepLogs();
    // The session report in the recordings' folder; null while there is none with files.
    json sessionReport() const;

    int minutes_;
    bool demoRecording_ = false;
    testing::TempDir folder_;
    std::vector<fs::path> clips_;
    pid_t xvfb_ = -1;
    std::string display_;
    std::unique_ptr<testing::NginxTestServer> nginx_;
    std::string streamKey_ = "soak-" + std::to_string(::getpid());
    pid_t app_ = -1;
    std::optional<int> appStatus_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t roomPort_ = 0;
    std::unique_ptr<testing::CameraPageServer> pages_;
    std::vector<std::unique_ptr<testing::ChildProgram>> browsers_;
    std::unique_ptr<StallProbe> probe_;
    std::unique_ptr<HealthProbe> health_;

    struct Row {
        int minute = 0;
        Footprint footprint;
        double appFootprintMB = 0;
        double hopP95Ms = 0;
        double worstHopMs = 0;
        double stallMs = 0;
        double healthMs = 0;
        double renderFPS = 0;
        int camerasOnline = 0;
        std::optional<std::int64_t> restarts;
    };
    std::vector<Row> rows_;
    double longestStallMs_ = 0;
    double longestHealthMs_ = 0;
    double longestHopMs_ = 0;
    std::optional<std::int64_t> lastStreamFrames_;
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
    bool ended_ = false;
};

// Xvfb, nginx and the application with its room; for the soak, the test clips first. The demo
// mode needs no browser, and its stream does not start at launch.
bool Show::launch() {
    if (!testing::makeNetworkInterface()) {
        return fail(testing::noNetworkInterface);
    }
    std::vector<const char*> programs{"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/janus",
                                      "/usr/bin/ffmpeg", "/usr/bin/ffprobe"};
    if (!demoRecording_) {
        programs.push_back(testing::chromiumProgram);
        programs.push_back(testing::pythonProgram);
    }
    for (const char* program : programs) {
        if (!fs::exists(program)) {
            return fail(std::string(program) + " is not installed (scripts/bootstrap.sh)");
        }
    }
    const char* chosen = std::getenv("LUMETRA_SOAK_APP");
    const fs::path executable =
        chosen ? fs::path(chosen)
               : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lumetra";
    if (!fs::exists(executable)) {
        return fail(executable.string() + " does not exist");
    }
    if (!demoRecording_) {
        fs::create_directories(folder_ / "clips");
        if (const auto problem = makeClips(folder_ / "clips", clips_)) {
            return fail(*problem);
        }
    }

    const auto displayFile = folder_ / "xvfb-display.txt";
    xvfb_ = testing::spawnProcess(
        "/bin/sh",
        {"-c", "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null"},
        testing::environmentWithout({}), displayFile.string());
    for (int i = 0; i < 200 && display_.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display_ = testing::readText(displayFile);
    }
    if (display_.find('\n') == std::string::npos) {
        return fail("Xvfb did not report a display");
    }
    display_.erase(display_.find_first_of("\r\n"));

    // Each publish its own file: a stream that reconnects starts a new one.
    nginx_ = std::make_unique<testing::NginxTestServer>(std::nullopt, true);
    if (!nginx_->start()) {
        return fail("nginx: " + nginx_->failure());
    }

    httpPort_ = testing::freeLoopbackPort(SOCK_STREAM);
    roomPort_ = testing::freeLoopbackPort(SOCK_STREAM);
    auto environment = testing::withoutOutsideServer(
        testing::privateApplicationEnvironment((folder_ / "app").string()));
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY=") ||
               entry.starts_with("XAUTHORITY=") || entry.starts_with("LUMETRA_ROOM_PORT=");
    });
    for (const std::string& entry : std::vector<std::string>{
             "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display_,
          "LUMETRA_HTTP_PORT=" + std::to_string(httpPort_),
          "LUMETRA_ROOM_PORT=" + std::to_string(roomPort_), "LUMETRA_DEV_DIAGNOSTICS_DUMP=1",
          "LUMETRA_DEV_STREAM_URL=rtmp://127.0.0.1:" + std::to_string(nginx_->rtmpPort()) +
              "/live",
          "LUMETRA_DEV_STREAM_KEY=" + streamKey_, "LUMETRA_STREAM_PRESET=720p30"}) {
        environment.push_back(entry);
    }
    if (!demoRecording_) {
        environment.push_back("LUMETRA_DEV_STREAM_AUTOSTART=1");
    }
    app_ = testing::spawnProcess(executable.string(), {}, environment,
                                 (folder_ / "app-output.txt").string());
    if (app_ <= 0) {
        return fail("the application did not start");
    }
    say(format("application pid %d on display :%s, control port %u, stream to nginx port %u",
               int(app_), display_.c_str(), unsigned(httpPort_), unsigned(nginx_->rtmpPort())));
    if (!waitUntil(90, [&] {
            const auto health = request(httpPort_, "GET", "/health");
            return health && health->body == "ok" &&
                   events().find("room joined: mac-receiver") != std::string::npos;
        })) {
        return fail("the application did not come up with its room:\n" + events() +
                    testing::readText(folder_ / "app-output.txt").substr(0, 4000));
    }
    return true;
}

bool Show::start() {
    if (!launch()) {
        return false;
    }
    fs::create_directories(folder_ / "pages");
    pages_ = std::make_unique<testing::CameraPageServer>(folder_ / "pages", bench::cameraPage);
    if (!waitUntil(20, [&] { return pages_->settled(); }) || pages_->port().empty()) {
        return fail("the camera pages' server did not start: " + pages_->requests());
    }
    const auto credentials =
        json::parse(testing::readText(dataFolder() / ServerCredentialsStore::credentialsFileName))
            .get<ServerCredentials>();
    for (int i = 0; i < cameraCount; ++i) {
        const std::string identity = cameraIdentity(i);
        // Valid for the whole run: a page that dials again late still gets in.
        const std::string token = RoomAccessToken::sign(
            credentials, {identity, RoomAccessToken::issuedAtOf(std::chrono::system_clock::now()),
                          std::int64_t(minutes_) * 60 + 3600,
                          RoomAccessToken::guestGrants(std::string(ServerCredentialsStore::roomName))});
        auto arguments = testing::chromiumArguments(folder_ / ("profile-" + identity),
                                                    pages_->pageURL(roomPort_, token));
        arguments.insert(arguments.end() - 1,
                         "--use-file-for-fake-video-capture=" + clips_[std::size_t(i)].string());
        browsers_.push_back(std::make_unique<testing::ChildProgram>(testing::chromiumProgram,
                                                                    arguments, folder_.path()));
    }
    json discover;
    if (!waitUntil(120, [&] {
            discover = getJSON(httpPort_, "/discover");
            return onlineCameras(discover) == cameraCount;
        })) {
        return fail(format("%d of %d browser cameras online after 120 s", onlineCameras(discover),
                           cameraCount));
    }
    say(format("%d browser cameras online", cameraCount));

    const auto autoSmart =
        setParameter(httpPort_, "soak-auto-smart", "effect.auto-smart-mode.enabled", 1);
    if (autoSmart.value("type", "") != "ack") {
        return fail("Auto Smart was not switched on: " + autoSmart.dump());
    }
    say("Auto Smart on");
    if (interrupted() || !startRecording()) {
        return false;
    }
    if (!waitUntil(60, [&] { return readDump(dump()).stream.starts_with("live"); })) {
        return fail("the stream is not live: " + readDump(dump()).stream);
    }
    say("streaming: " + readDump(dump()).stream);
    return true;
}

// REC, then in the session picker the demo camera unticked unless asked to keep it (the program
// output and every browser camera stay ticked) and Start Session, as an operator does.
bool Show::startRecording(bool untickDemo) {
    const auto discover = getJSON(httpPort_, "/discover");
    if (!discover.is_object() || !discover.contains("cameras") || !discover["cameras"].is_array()) {
        return fail("no camera list from /discover");
    }
    std::vector<std::string> online;
    for (const auto& camera : discover["cameras"]) {
        if (camera.is_object() && camera.value("online", false)) {
            online.push_back(camera.value("id", ""));
        }
    }
    // The picker lists the room's cameras, then the demo camera; a row is 24 px below the last.
    const auto demo = std::ranges::find(online, "demo-source");
    // The header's REC button, the picker's first camera row and its rows' pitch, in the
    // 1280 x 800 window at the screen's origin.
    constexpr int recX = 302, recY = 88, rowX = 240, firstRowY = 198, rowPitch = 24;
    if (const auto problem = xdotool({"mousemove", "--sync", std::to_string(recX),
                                      std::to_string(recY), "click", "1"});
        !problem.empty()) {
        return fail(problem);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (demo != online.end() && untickDemo) {
        const int row = int(std::ranges::count_if(
            online, [](const std::string& id) { return id.starts_with("camera-"); }));
        if (const auto problem =
                xdotool({"mousemove", "--sync", std::to_string(rowX),
                         std::to_string(firstRowY + rowPitch * row), "click", "1"});
            !problem.empty()) {
            return fail(problem);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (const char* shots = std::getenv("LUMETRA_SOAK_SHOTS")) {
        (void)testing::runProgram(
            "/bin/sh", {"-c", "DISPLAY=:" + display_ + " exec import -window root " +
                                  (fs::path(shots) / "soak-picker.png").string()});
    }
    if (const auto problem = xdotool({"key", "Return"}); !problem.empty()) {
        return fail(problem);
    }
    // The program output and each camera ticked.
    const std::size_t targets =
        untickDemo ? std::size_t(cameraCount) + 1 : online.size() + 1;
    DumpFigures figures;
    if (!waitUntil(40, [&] {
            figures = readDump(dump());
            return figures.recordings.size() >= targets;
        })) {
        return fail(format("the recording session did not start: %zu target(s) recording",
                           figures.recordings.size()));
    }
    std::string labels;
    for (const auto& [label, dropped] : figures.recordings) {
        labels += (labels.empty() ? "" : ", ") + label;
    }
    say("recording: " + labels);
    if (untickDemo && figures.recordings.size() != std::size_t(cameraCount) + 1) {
        notes_.push_back("the session records more than the program and the four cameras: " +
                         labels);
    } else if (!untickDemo && figures.recordings.size() != targets) {
        notes_.push_back("the session records more than the program and the online cameras: " +
                         labels);
    }
    return true;
}

// One output: the frames in its file so far, and the dropped frames of its recording.
std::string Show::outputColumn(const DumpFigures& figures, const std::string& fileEnd,
                               const std::string& label) const {
    std::optional<std::int64_t> written;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(videos(), error)) {
        if (entry.path().filename().string().ends_with(fileEnd)) {
            written = fragmentedVideoFrames(entry.path());
        }
    }
    std::optional<std::int64_t> dropped;
    for (const auto& [name, count] : figures.recordings) {
        if (name == label || name.ends_with(" · " + label)) {
            dropped = count;
        }
    }
    return column(written, dropped);
}

void Show::soak() {
    probe_ = std::make_unique<StallProbe>(httpPort_);
    health_ = std::make_unique<HealthProbe>(httpPort_);
    say("");
    say("min  RSS MB  PSS MB  foot MB  tex MB  p95 ms  hop max  stall ms  health ms    fps  "
        "program      camera-1     camera-2     camera-3     camera-4     stream        "
        "reconn  cams  restarts");
    const auto begin = Clock::now();
    for (int minute = 1; minute <= minutes_; ++minute) {
        double hopP95 = 0;
        double worstHop = 0;
        double fpsSum = 0;
        int fpsCount = 0;
        const auto end = begin + std::chrono::seconds(60 * minute);
        while (Clock::now() < end && !interrupted() && appRunning()) {
            const auto perf = getJSON(httpPort_, "/perf");
            if (perf.is_object()) {
                hopP95 = std::max(hopP95, perf.value("mainQueueHopP95Ms", 0.0));
                fpsSum += perf.value("renderFPS", 0.0);
                ++fpsCount;
            }
            worstHop = std::max(worstHop, readDump(dump()).worstHopMs.value_or(0));
            const auto next = std::min(end, Clock::now() + std::chrono::seconds(5));
            while (Clock::now() < next && !interrupted()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (interrupted()) {
            notes_.push_back(format("interrupted in minute %d", minute));
            break;
        }
        if (!appRunning()) {
            fail(format("the application ended in minute %d (wait status %d)", minute,
                        appStatus_.value_or(-1)));
            break;
        }
        Row row;
        row.minute = minute;
        row.footprint = footprintOf(app_);
        const auto figures = readDump(dump());
        const auto perf = getJSON(httpPort_, "/perf");
        row.appFootprintMB = perf.is_object() ? perf.value("footprintMB", 0.0) : 0.0;
        row.hopP95Ms = hopP95;
        row.worstHopMs = std::max(worstHop, figures.worstHopMs.value_or(0));
        longestHopMs_ = std::max(longestHopMs_, row.worstHopMs);
        row.stallMs = probe_->take();
        longestStallMs_ = std::max(longestStallMs_, row.stallMs);
        row.healthMs = health_->take();
        longestHealthMs_ = std::max(longestHealthMs_, row.healthMs);
        row.renderFPS = fpsCount > 0 ? fpsSum / fpsCount : 0;
        row.camerasOnline = onlineCameras(getJSON(httpPort_, "/discover"));
        row.restarts = figures.restarts;
        lastStreamFrames_ = figures.streamFrames;
        const auto output = [&](const std::string& fileEnd, const std::string& label) {
            return outputColumn(figures, fileEnd, label);
        };
        std::string outputs = format("%-12s ", output("_output.mp4", "Output").c_str());
        for (int i = 0; i < cameraCount; ++i) {
            const auto identity = cameraIdentity(i);
            outputs += format("%-12s ", output("_input_" + identity + ".mp4", identity).c_str());
        }
        outputs += format("%-13s %6s", column(figures.streamFrames, figures.streamDropped).c_str(),
                          figures.streamReconnects
                              ? std::to_string(*figures.streamReconnects).c_str()
                              : "-");
        say(format("%3d  %6.1f  %6.1f  %7s  %6s  %6.0f  %7.0f  %8.0f  %9.0f  %5.1f  %s  %d/%d  %8s",
                   minute, row.footprint.rssMB, row.footprint.pssMB,
                   perf.is_object() ? format("%.1f", row.appFootprintMB).c_str() : "-",
                   figures.textureMB ? std::to_string(*figures.textureMB).c_str() : "-",
                   row.hopP95Ms, row.worstHopMs, row.stallMs, row.healthMs, row.renderFPS,
                   outputs.c_str(), row.camerasOnline,
                   cameraCount, row.restarts ? std::to_string(*row.restarts).c_str() : "-"));
        rows_.push_back(row);
        if (const double free = freeGB(videos()); free < minimumFreeGB) {
            fail(format("the run ended early in minute %d: %.1f GB free on the recordings' disk",
                        minute, free));
            break;
        }
    }
    longestStallMs_ = std::max(longestStallMs_, probe_->take());
    longestHealthMs_ = std::max(longestHealthMs_, health_->take());
    probe_.reset();
    health_.reset();
}

// The application quits as on SIGTERM from the desktop: it ends its recordings and the stream.
void Show::quitApplication() {
    if (appRunning()) {
        ::kill(app_, SIGTERM);
        const auto sent = Clock::now();
        while (appRunning() && seconds(sent, Clock::now()) < 90 && interruptions.load() < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (appRunning()) {
            fail("the application was still running 90 s after SIGTERM");
            ::kill(app_, SIGKILL);
            ::waitpid(app_, nullptr, 0);
            app_ = -1;
        }
    }
    if (appStatus_ && !(WIFEXITED(*appStatus_) && WEXITSTATUS(*appStatus_) == 0)) {
        fail(format("the application's exit was not clean (wait status %d)", *appStatus_));
    }
}

void Show::keepLogs() {
    if (const char* logs = std::getenv("LUMETRA_SOAK_LOGS")) {
        // The run's logs, kept beyond its temporary folder.
        std::error_code error;
        fs::create_directories(logs, error);
        std::ofstream(fs::path(logs) / "lumetra-events.log") << events();
        std::ofstream(fs::path(logs) / "app-output.txt")
            << testing::readText(folder_ / "app-output.txt");
        std::ofstream(fs::path(logs) / "nginx-error.log") << nginx_->errorLog();
        std::ofstream(fs::path(logs) / "dev-diagnostics.txt") << testing::readText(dump());
    }
}

void Show::finish() {
    quitApplication();
    nginx_->stop();
    browsers_.clear();
    keepLogs();

    // The session report's files and the stream's recording, each read to its end.
    json report;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(videos(), error)) {
        if (entry.path().filename().string().ends_with("_report.json")) {
            report = json::parse(testing::readText(entry.path()), nullptr, false);
        }
    }
    if (!report.is_object() || report["files"].empty()) {
        fail("no session report with files in " + videos().string());
        return;
    }
    struct Checked {
        std::string name;
        std::optional<std::int64_t> written;
        double duration = 0;
        std::unique_ptr<testing::ChildProgram> probe;
        // What the rows counted in the file (the whole fragments' video frames), for an MP4.
        std::optional<std::int64_t> fragments;
        fs::path path;
    };
    std::vector<Checked> checked;
    for (const auto& file : report["files"]) {
        const auto path = videos() / file.value("fileName", "");
        checked.push_back({file.value("identity", "?"), file.value("framesWritten", 0),
                           file.value("durationSeconds", 0.0), startProbe(path, folder_.path()),
                           fragmentedVideoFrames(path), path});
        std::error_code sizeError;
        const auto bytes = fs::file_size(path, sizeError);
        say(format("%s: %lld written, %lld dropped, %.1f s, %.1f MB%s",
                   file.value("fileName", "").c_str(), (long long)file.value("framesWritten", 0),
                   (long long)file.value("framesDropped", 0), file.value("durationSeconds", 0.0),
                   sizeError ? 0.0 : double(bytes) / 1e6,
                   file.value("truncated", false) ? ", truncated" : ""));
    }
    // The stream: each publish's recording; together at least the frames last reported sent.
    const auto streamFiles = nginx_->recordings(streamKey_);
    for (std::size_t i = 0; i < streamFiles.size(); ++i) {
        checked.push_back({"stream-" + std::to_string(i + 1), std::nullopt, 0,
                           startProbe(streamFiles[i], folder_.path()), std::nullopt,
                           streamFiles[i]});
    }
    if (streamFiles.empty()) {
        fail("nginx recorded no stream");
    }
    std::int64_t streamFrames = 0;
    int whole = 0;
    for (auto& file : checked) {
        const auto probed = finishProbe(*file.probe);
        std::string verdict = "whole";
        if (!probed.whole) {
            verdict = "NOT WHOLE (" + probed.errors.substr(0, 300) + ")";
        } else if (file.written && probed.frames != *file.written) {
            verdict = format("FRAME COUNT %lld, the report says %lld written",
                             (long long)probed.frames, (long long)*file.written);
        } else if (file.written && std::abs(probed.duration - file.duration) >
                                       std::max(2.0, 0.05 * file.duration)) {
            verdict = format("SHORT: plays %.1f s of %.1f s", probed.duration, file.duration);
        } else {
            ++whole;
        }
        if (!file.written) {
            streamFrames += probed.frames;
        }
        say(format("check %-9s %6lld frames (%s in fragments), %7.1f s: %s", file.name.c_str(),
                   (long long)probed.frames,
                   file.fragments ? std::to_string(*file.fragments).c_str() : "-",
                   probed.duration, verdict.c_str()));
        if (verdict != "whole") {
            failures_.push_back(file.name + " " + verdict);
        }
    }
    say(format("%d of %zu files whole", whole, checked.size()));
    if (const char* logs = std::getenv("LUMETRA_SOAK_LOGS")) {
        // A picture from the middle of each file, to see what each output carried.
        for (const auto& file : checked) {
            if (file.written) {
                (void)testing::runProgram(
                    "/usr/bin/ffmpeg",
                    {"-v", "error", "-y", "-i", file.path.string(), "-ss",
                     format("%.1f", file.duration / 2), "-frames:v", "1", "-vf", "scale=640:-2",
                     (fs::path(logs) / (file.name + ".png")).string()},
                    60);
            }
        }
    }
    if (lastStreamFrames_ && streamFrames < *lastStreamFrames_) {
        fail(format("the stream's recordings hold %lld frames, fewer than the %lld the stream had "
                    "sent at the last minute",
                    (long long)streamFrames, (long long)*lastStreamFrames_));
    } else if (lastStreamFrames_) {
        say(format("the stream's recordings hold %lld frames; it had sent %lld at the last minute "
                   "(its count at the end is not reported)",
                   (long long)streamFrames, (long long)*lastStreamFrames_));
    }
}

// Ends every process of the namespace but this one, and reaps them; names those still there.
void Show::endEverything() {
    ended_ = true;
    probe_.reset();
    health_.reset();
    browsers_.clear();
    pages_.reset();
    if (app_ > 0) {
        ::kill(app_, SIGKILL);
    }
    nginx_.reset();
    if (xvfb_ > 0) {
        ::kill(xvfb_, SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (std::ranges::all_of(name, ::isdigit) && name != "1") {
            auto comm = testing::readText(entry.path() / "comm");
            if (!comm.empty() && testing::readText(entry.path() / "stat").find(") Z") ==
                                     std::string::npos) {
                left.push_back(comm.substr(0, comm.find('\n')));
            }
        }
    }
    ::kill(-1, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    std::string names;
    for (const auto& name : left) {
        names += " " + name;
    }
    say(left.empty() ? "processes left at the end: none"
                     : "processes left at the end (killed):" + names);
}

int Show::run() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    say(format("show soak: %d minute(s) on %d cores, in %s", minutes_, CPU_COUNT(&allowed),
               std::getenv(insideVariable)));
    const auto began = Clock::now();
    if (start() && !interrupted()) {
        say(format("show up after %.0f s", seconds(began, Clock::now())));
        soak();
    }
    // A second interruption skips the checks.
    if (app_ > 0 && nginx_ && interruptions.load() < 2) {
        finish();
    }

    // Footprint growth after minute 2: the slope of PSS over the minutes from 2 on.
    std::vector<std::pair<double, double>> points;
    std::vector<std::pair<double, double>> rssPoints;
    for (const auto& row : rows_) {
        if (row.minute >= 2) {
            points.emplace_back(row.minute, row.footprint.pssMB);
            rssPoints.emplace_back(row.minute, row.footprint.rssMB);
        }
    }
    const auto growth = slope(points);
    if (const auto rssGrowth = slope(rssPoints)) {
        say(format("footprint from minute 2 on: PSS %+.2f MB/min, RSS %+.2f MB/min "
                   "(least squares over %zu rows)",
                   *growth, *rssGrowth, points.size()));
    }
    const int camerasAtEnd = rows_.empty() ? 0 : rows_.back().camerasOnline;
    std::vector<std::string> missed = failures_;
    if (growth && *growth > 1.0) {
        missed.push_back(format("footprint grows %.2f MB/min after minute 2", *growth));
    }
    if (longestStallMs_ >= 1000) {
        missed.push_back(format("main-queue stall of %.0f ms", longestStallMs_));
    }
    if (camerasAtEnd != cameraCount) {
        missed.push_back(format("%d of %d cameras online at the end", camerasAtEnd, cameraCount));
    }
    if (int(rows_.size()) < minutes_) {
        missed.push_back(format("%zu of %d minutes run", rows_.size(), minutes_));
    }
    for (const auto& note : notes_) {
        say("note: " + note);
    }
    std::string verdict =
        format("verdict: %s: footprint (PSS) growth after minute 2 %s MB/min (target <= 1), longest "
               "main-queue stall %.0f ms (target < 1000; the monitor's longest hop %.0f ms, the "
               "longest /health round trip %.0f ms), %d/%d cameras online at the end",
               missed.empty() ? "PASS" : "FAIL",
               growth ? format("%+.2f", *growth).c_str() : "n/a", longestStallMs_, longestHopMs_,
               longestHealthMs_, camerasAtEnd, cameraCount);
    for (const auto& miss : missed) {
        verdict += "; " + miss.substr(0, miss.find('\n'));
    }
    endEverything();
    say(verdict);
    return missed.empty() ? 0 : 1;
}

// ---- The demo mode -------------------------------------------------------------------------

namespace {

constexpr const char* demoIdentity = "demo-source";

bool cameraOnline(const json& discover, const std::string& identity) {
    if (!discover.is_object() || !discover.contains("cameras") || !discover["cameras"].is_array()) {
        return false;
    }
    for (const auto& camera : discover["cameras"]) {
        if (camera.is_object() && camera.value("id", "") == identity &&
            camera.value("online", false)) {
            return true;
        }
    }
    return false;
}

// The program's cameras and the active one, as /discover's state gives them.
std::pair<std::vector<std::string>, std::string> programOf(const json& discover) {
    std::vector<std::string> program;
    std::string active;
    if (discover.is_object() && discover.contains("state") && discover["state"].is_object()) {
        const auto& state = discover["state"];
        if (state.contains("cameraProgram") && state["cameraProgram"].is_array()) {
            for (const auto& identity : state["cameraProgram"]) {
                if (identity.is_string()) {
                    program.push_back(identity.get<std::string>());
                }
            }
        }
        active = state.value("activeCamera", "");
    }
    return {program, active};
}

bool demoAloneOnProgram(const json& discover) {
    const auto [program, active] = programOf(discover);
    return program == std::vector<std::string>{demoIdentity} ||
           (program.empty() && active == demoIdentity);
}

std::optional<bool> streamOf(const json& discover) {
    if (discover.is_object() && discover.contains("state") && discover["state"].is_object() &&
        discover["state"].contains("stream") && discover["state"]["stream"].is_boolean()) {
        return discover["state"]["stream"].get<bool>();
    }
    return std::nullopt;
}

std::optional<bool> autoSmartOf(const json& discover) {
    if (!discover.is_object() || !discover.contains("tunables") ||
        !discover["tunables"].is_array()) {
        return std::nullopt;
    }
    for (const auto& tunable : discover["tunables"]) {
        if (tunable.is_object() && tunable.value("id", "") == "auto-smart-mode") {
            return tunable.value("enabled", false);
        }
    }
    return std::nullopt;
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

json Show::sessionReport() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(videos(), error)) {
        if (entry.path().filename().string().ends_with("_report.json")) {
            auto report = json::parse(testing::readText(entry.path()), nullptr, false);
            if (report.is_object() && report.contains("files") && report["files"].is_array() &&
                !report["files"].empty()) {
                return report;
            }
        }
    }
    return nullptr;
}

// The demo camera online and alone on program, Auto Smart off, the stream off.
bool Show::startDemo() {
    if (!launch()) {
        return false;
    }
    json discover;
    if (!waitUntil(60, [&] {
            discover = getJSON(httpPort_, "/discover");
            return cameraOnline(discover, demoIdentity);
        })) {
        return fail("the demo camera is not online after 60 s");
    }
    if (const auto autoSmart = autoSmartOf(discover); autoSmart.value_or(false)) {
        const auto reply =
            setParameter(httpPort_, "demo-auto-smart", "effect.auto-smart-mode.enabled", 0);
        if (reply.value("type", "") != "ack") {
            return fail("Auto Smart was on and could not be switched off: " + reply.dump());
        }
        notes_.push_back("Auto Smart was on at launch; switched off");
    } else if (!autoSmart) {
        notes_.push_back("/discover lists no Auto Smart tunable");
    }
    say("Auto Smart off");
    if (!demoOnProgram()) {
        return false;
    }
    discover = getJSON(httpPort_, "/discover");
    if (streamOf(discover).value_or(false)) {
        return fail("the stream is on at launch");
    }
    say("stream off (/discover), the dump says: " + readDump(dump()).stream);
    // The launch's own work (the media server's start, the first textures) settles first.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return !interrupted() && appRunning();
}

// Makes the demo camera the program with camera.switch unless it already is.
bool Show::demoOnProgram() {
    auto discover = getJSON(httpPort_, "/discover");
    auto [program, active] = programOf(discover);
    if (demoAloneOnProgram(discover)) {
        say("program: " + joinedNames(program) + " (active " + active + ") at launch");
        return true;
    }
    say("program at launch: " + joinedNames(program) + " (active " + active +
        "); switching to the demo camera");
    const auto reply = command(httpPort_, {{"sv", 1},
                                           {"id", "demo-program"},
                                           {"type", "camera.switch"},
                                           {"identity", demoIdentity}});
    if (reply.value("type", "") != "ack") {
        return fail("camera.switch to the demo camera: " + reply.dump());
    }
    if (!waitUntil(10, [&] {
            discover = getJSON(httpPort_, "/discover");
            return demoAloneOnProgram(discover);
        })) {
        std::tie(program, active) = programOf(discover);
        return fail("the demo camera is not on program after camera.switch: " +
                    joinedNames(program) + " (active " + active + ")");
    }
    std::tie(program, active) = programOf(discover);
    say("program: " + joinedNames(program) + " (active " + active + ")");
    return true;
}

// Samples /perf and the process's CPU time every 5 s for the minutes, a row each minute.
Show::Phase Show::measure(const std::string& name) {
    Phase phase;
    phase.name = name;
    probe_ = std::make_unique<StallProbe>(httpPort_);
    say("");
    say("phase     min  p95 med  p95 max  hop max  stall ms    fps  CPU %  program      "
        "demo-source  stream");
    const auto begin = Clock::now();
    auto lastAt = Clock::now();
    auto lastCPU = cpuSeconds(app_);
    for (int minute = 1; minute <= minutes_; ++minute) {
        std::vector<double> hops, rates, cpu;
        double worstHop = 0;
        const auto end = begin + std::chrono::seconds(60 * minute);
        while (Clock::now() < end && !interrupted() && appRunning()) {
            const auto next = std::min(end, Clock::now() + std::chrono::seconds(5));
            while (Clock::now() < next && !interrupted()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (interrupted() || !appRunning()) {
                break;
            }
            const auto at = Clock::now();
            if (const auto now = cpuSeconds(app_); now && lastCPU && seconds(lastAt, at) > 1) {
                cpu.push_back((*now - *lastCPU) / seconds(lastAt, at) * 100);
                lastCPU = now;
                lastAt = at;
            }
            const auto perf = getJSON(httpPort_, "/perf");
            if (perf.is_object()) {
                hops.push_back(perf.value("mainQueueHopP95Ms", 0.0));
                rates.push_back(perf.value("renderFPS", 0.0));
            }
            worstHop = std::max(worstHop, readDump(dump()).worstHopMs.value_or(0));
        }
        if (interrupted()) {
            notes_.push_back(format("%s: interrupted in minute %d", name.c_str(), minute));
            break;
        }
        if (!appRunning()) {
            fail(format("the application ended in the %s phase's minute %d (wait status %d)",
                        name.c_str(), minute, appStatus_.value_or(-1)));
            break;
        }
        const auto figures = readDump(dump());
        const double stall = probe_->take();
        phase.hopP95Ms.insert(phase.hopP95Ms.end(), hops.begin(), hops.end());
        phase.renderFPS.insert(phase.renderFPS.end(), rates.begin(), rates.end());
        phase.cpuPercent.insert(phase.cpuPercent.end(), cpu.begin(), cpu.end());
        phase.worstHopMs = std::max({phase.worstHopMs, worstHop, figures.worstHopMs.value_or(0)});
        phase.stallMs = std::max(phase.stallMs, stall);
        phase.minutes = minute;
        say(format("%-8s %4d  %7.1f  %7.1f  %7.0f  %8.0f  %5.1f  %5.0f  %-12s %-12s %s",
                   name.c_str(), minute, median(hops), largest(hops),
                   std::max(worstHop, figures.worstHopMs.value_or(0)), stall, median(rates),
                   median(cpu), outputColumn(figures, "_output.mp4", "Output").c_str(),
                   outputColumn(figures, std::string("_input_") + demoIdentity + ".mp4",
                                demoIdentity)
                       .c_str(),
                   (column(figures.streamFrames, figures.streamDropped) + " " + figures.stream)
                       .substr(0, 60)
                       .c_str()));
    }
    phase.stallMs = std::max(phase.stallMs, probe_->take());
    probe_.reset();
    return phase;
}

// REC again, as an operator ends the session; waits for the session report.
bool Show::stopSession(json& report) {
    constexpr int recX = 302, recY = 88;
    const auto pressed = Clock::now();
    if (const auto problem = xdotool({"mousemove", "--sync", std::to_string(recX),
                                      std::to_string(recY), "click", "1"});
        !problem.empty()) {
        return fail(problem);
    }
    if (!waitUntil(120, [&] {
            report = sessionReport();
            return report.is_object();
        })) {
        return fail(format("no session report within 120 s of REC: %zu recording(s)",
                           readDump(dump()).recordings.size()));
    }
    say(format("session ended: its report %.1f s after REC, the session %.2f s from %s to %s",
               seconds(pressed, Clock::now()), report.value("durationSeconds", 0.0),
               report.value("startedAt", "?").c_str(), report.value("stoppedAt", "?").c_str()));
    // The dump, written every 10 s, lists no recording once it has caught up.
    if (!waitUntil(15, [&] { return readDump(dump()).recordings.empty(); })) {
        notes_.push_back(format("the dump still lists %zu recording(s) 15 s after the report",
                                readDump(dump()).recordings.size()));
    }
    return true;
}

// Each file of the report read to its end; the demo camera's pictures counted; the program's
// frames held against what was offered to its tap.
Show::DemoFiles Show::checkDemoFiles(const json& report) {
    DemoFiles result;
    if (!report.is_object()) {
        fail("no session report with files in " + videos().string());
        return result;
    }
    struct Checked {
        json entry;
        fs::path path;
        std::unique_ptr<testing::ChildProgram> probe;
        std::unique_ptr<testing::ChildProgram> hashes;
    };
    std::vector<Checked> checked;
    say("");
    for (const auto& file : report["files"]) {
        const auto path = videos() / file.value("fileName", "");
        const bool demo = file.value("identity", "") == demoIdentity;
        checked.push_back(
            {file, path, startProbe(path, folder_.path()),
             demo
                 ? std::make_unique<testing::ChildProgram>(
                       "/usr/bin/ffmpeg",
                       // Every decoded frame once, none repeated or left out for a rate.
                       std::vector<std::string>{"-v", "error", "-i", path.string(), "-map", "0:v:0",
                                                "-fps_mode", "passthrough", "-f", "framemd5", "-"},
                       folder_.path())
                 : nullptr});
        const json frames = file.value("frames", json::object());
        // A count of the report's frames, "-" where it has none.
        const auto count = [&](const char* key) {
            return frames.contains(key) ? std::to_string(frames.value(key, 0)) : std::string("-");
        };
        say(
            format("%s (%s): offered %s, written %lld, dropped %lld, repeated %s (above rate %s, "
                   "read-back busy %s, writer behind %s, not written %s), %.2f s, %.2f fps%s",
                   file.value("fileName", "").c_str(), file.value("identity", "?").c_str(),
                   count("offered").c_str(), (long long)file.value("framesWritten", 0),
                   (long long)file.value("framesDropped", 0), count("repeated").c_str(),
                   count("aboveRate").c_str(), count("snapshotBusy").c_str(),
                   count("writerBehind").c_str(), count("notWritten").c_str(),
                   file.value("durationSeconds", 0.0), file.value("avgFPS", 0.0),
                   file.value("truncated", false) ? ", truncated" : ""));
    }
    for (auto& file : checked) {
        const auto probed = finishProbe(*file.probe);
        const auto identity = file.entry.value("identity", "?");
        const auto written = file.entry.value("framesWritten", std::int64_t(0));
        std::string verdict = "whole";
        if (!probed.whole) {
            verdict = "NOT WHOLE (" + probed.errors.substr(0, 300) + ")";
        } else if (probed.frames != written) {
            verdict = format("FRAME COUNT %lld, the report says %lld written",
                             (long long)probed.frames, (long long)written);
        }
        say(format("check %-11s %6lld frames, %7.2f s: %s", identity.c_str(),
                   (long long)probed.frames, probed.duration, verdict.c_str()));
        if (verdict != "whole") {
            failures_.push_back(identity + " " + verdict);
        }
        if (file.hashes) {
            const auto status = file.hashes->wait(1800);
            if (!status || *status != 0) {
                fail("ffmpeg could not decode the demo camera's file: " +
                     file.hashes->errors().substr(0, 300));
                continue;
            }
            const auto pictures = countPictures(file.hashes->output());
            if (probed.duration <= 0) {
                fail("ffprobe gives the demo camera's file no duration");
                continue;
            }
            result.demoPicturesPerSecond = double(pictures.distinct) / probed.duration;
            say(format("demo camera: %lld decoded frames, %lld distinct from the one before "
                       "(%lld distinct hashes in all) over %.2f s (ffprobe's duration): %.2f "
                       "distinct pictures a second (%.2f frames a second)",
                       (long long)pictures.frames, (long long)pictures.distinct,
                       (long long)pictures.uniqueHashes, probed.duration,
                       *result.demoPicturesPerSecond, double(pictures.frames) / probed.duration));
        } else if (identity == "output") {
            const json frames = file.entry.value("frames", json::object());
            result.programFrames = probed.frames;
            if (frames.contains("offered")) {
                result.programOffered = frames.value("offered", std::int64_t(0));
                const auto accounted =
                    frames.value("written", std::int64_t(0)) +
                    frames.value("repeated", std::int64_t(0)) +
                    frames.value("aboveRate", std::int64_t(0)) +
                    frames.value("snapshotBusy", std::int64_t(0)) +
                    frames.value("writerBehind", std::int64_t(0)) +
                    frames.value("notWritten", std::int64_t(0));
                result.programAccounted = accounted == *result.programOffered;
                say(format("program: the file holds %lld frames of the %lld pictures offered to "
                           "the output tap while recording (%.1f %%; the application reports no "
                           "render count, so the tap's offered count stands for the pictures "
                           "rendered); written + repeated + dropped %s offered",
                           (long long)probed.frames, (long long)*result.programOffered,
                           *result.programOffered > 0
                               ? 100.0 * double(probed.frames) / double(*result.programOffered)
                               : 0.0,
                           *result.programAccounted ? "=" : "!="));
            } else {
                notes_.push_back("the session report gives the program's file no offered count");
            }
        }
    }
    if (!result.demoPicturesPerSecond) {
        fail("the session report lists no file of the demo camera");
    }
    if (!result.programFrames) {
        fail("the session report lists no file of the program output");
    }
    return result;
}

int Show::runDemo() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    say(format("demo recording: %d minute(s) idle, then %d recording and streaming, on %d cores, "
               "in %s",
               minutes_, minutes_, CPU_COUNT(&allowed), std::getenv(insideVariable)));
    Phase idle{.name = "idle"}, busy{.name = "rec+live"};
    bool recording = false;
    if (startDemo() && !interrupted()) {
        idle = measure("idle");
        if (!interrupted() && appRunning() && idle.minutes == minutes_) {
            say("");
            recording = startRecording(false);
            if (recording && !interrupted()) {
                const auto reply = setParameter(httpPort_, "demo-stream", "pipeline.stream", 1);
                if (reply.value("type", "") != "ack") {
                    fail("pipeline.stream 1: " + reply.dump());
                } else if (!waitUntil(60, [&] {
                               return readDump(dump()).stream.starts_with("live");
                           })) {
                    fail("the stream is not live 60 s after pipeline.stream: " +
                         readDump(dump()).stream);
                } else {
                    say("streaming: " + readDump(dump()).stream);
                    busy = measure("rec+live");
                }
            }
        }
    }
    json report;
    DemoFiles files;
    // An application that ended on its own is named by its exit status; its files are read still.
    if (nginx_ && interruptions.load() < 2) {
        if (recording && appRunning()) {
            stopSession(report);
            (void)setParameter(httpPort_, "demo-stream-off", "pipeline.stream", 0);
        }
        quitApplication();
        nginx_->stop();
        keepLogs();
        if (recording) {
            files = checkDemoFiles(report.is_object() ? report : sessionReport());
        }
    }

    say("");
    for (const auto* phase : {&idle, &busy}) {
        say(format("%-8s hop p95 median %.1f ms, max %.1f ms (%zu samples, %d minute(s)); render "
                   "%.1f fps (median); CPU %.0f %% of a core (median); the monitor's longest hop "
                   "%.0f ms; longest main-queue stall %.0f ms",
                   phase->name.c_str(), median(phase->hopP95Ms), largest(phase->hopP95Ms),
                   phase->hopP95Ms.size(), phase->minutes, median(phase->renderFPS),
                   median(phase->cpuPercent), phase->worstHopMs, phase->stallMs));
    }
    std::vector<std::string> missed = failures_;
    const double idleP95 = median(idle.hopP95Ms);
    const double busyP95 = median(busy.hopP95Ms);
    const double allowance = std::max(15.0, 0.25 * idleP95);
    if (idle.minutes < minutes_ || busy.minutes < minutes_) {
        missed.push_back(format("%d + %d of %d + %d minutes run", idle.minutes, busy.minutes,
                                minutes_, minutes_));
    } else if (busyP95 > idleP95 + allowance) {
        missed.push_back(format("hop p95 %.1f ms recording and streaming, over %.1f + %.1f ms",
                                busyP95, idleP95, allowance));
    }
    if (files.demoPicturesPerSecond && *files.demoPicturesPerSecond < 29) {
        missed.push_back(format("the demo camera's file has %.2f distinct pictures a second",
                                *files.demoPicturesPerSecond));
    }
    if (files.programAccounted && !*files.programAccounted) {
        missed.push_back("the program's offered frames are not all accounted for");
    }
    for (const auto& note : notes_) {
        say("note: " + note);
    }
    std::string verdict = format(
        "verdict: %s: main-queue hop p95 (median of 5 s samples) %.1f ms idle, %.1f ms recording "
        "and streaming (target <= %.1f ms, idle + max(15 ms, 25 %%); max %.1f / %.1f ms); demo "
        "camera's file %s distinct pictures a second (target >= 29); program file %s frames of %s "
        "offered to its tap",
        missed.empty() ? "PASS" : "FAIL", idleP95, busyP95, idleP95 + allowance,
        largest(idle.hopP95Ms), largest(busy.hopP95Ms),
        files.demoPicturesPerSecond ? format("%.2f", *files.demoPicturesPerSecond).c_str()
                                    : "n/a",
        files.programFrames ? std::to_string(*files.programFrames).c_str() : "n/a",
        files.programOffered ? std::to_string(*files.programOffered).c_str() : "n/a");
    for (const auto& miss : missed) {
        verdict += "; " + miss.substr(0, miss.find('\n'));
    }
    endEverything();
    say(verdict);
    return missed.empty() ? 0 : 1;
}

// Keeps a folder named by the environment variable reachable once /tmp is covered: it is made,
// held open, and the variable names it through this process's descriptor.
void holdFolder(const char* variable) {
    const char* named = std::getenv(variable);
    if (named == nullptr) {
        return;
    }
    std::error_code error;
    fs::create_directories(named, error);
    const int fd = ::open(named, O_PATH | O_DIRECTORY);
    if (fd >= 0) {
        ::setenv(variable, ("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd)).c_str(), 1);
    }
}

// Gives the namespace a /tmp of its own in the run's folder (Xvfb's locks and socket, Chromium's
// profiles, nginx's and the application's folders) and a /dev/shm of its own that goes with the
// namespace, so nothing of the run lands in the computer's shared folders.
std::optional<std::string> privateFolders(const fs::path& folder) {
    holdFolder("LUMETRA_SOAK_LOGS");
    holdFolder("LUMETRA_SOAK_SHOTS");
    const auto tmp = folder / "tmp";
    std::error_code error;
    fs::create_directories(tmp, error);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit, error);
    if (::mount(tmp.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot cover /tmp: ") + std::strerror(errno);
    }
    if (::mount("soak-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=1g,mode=1777") != 0) {
        return std::string("cannot mount a /dev/shm of its own: ") + std::strerror(errno);
    }
    return std::nullopt;
}

int runInside(int minutes, bool demoRecording, const fs::path& folder) {
    // A session of its own: a terminal's Ctrl-C reaches the tool outside, which hands it on.
    ::setsid();
    onInterruption(noteInterruption);
    if (const auto problem = privateFolders(folder)) {
        say("FAILED: " + *problem);
        return 1;
    }
    Show show(minutes, demoRecording);
    return demoRecording ? show.runDemo() : show.run();
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    bool demoRecording = false;
    std::optional<int> minutes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--demo-recording" && !demoRecording) {
            demoRecording = true;
        } else if (argument == "--minutes" && i + 1 < argc && !minutes) {
            minutes = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--minutes N]\n       %s --demo-recording [--minutes N]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    if (std::getenv(lumetra::insideVariable) == nullptr) {
        return lumetra::runOutside(argc, argv);
    }
    return lumetra::runInside(minutes.value_or(demoRecording ? 1 : 30), demoRecording,
                              std::getenv(lumetra::insideVariable));
}
