// A show held for a while: the application under Xvfb with its own media server, four headless
// Chromium pages publishing their fake camera (each a different test clip made here with ffmpeg),
// Auto Smart on, one recording session of the program and the four cameras (started as an operator
// does, REC and the session picker), and the program streamed to a private nginx with its RTMP
// module. Every minute one row: the application's RSS and PSS, the performance monitor's footprint
// and what its textures hold; the main queue's hop p95 and longest hop (the latency monitor's
// figures, the worst they showed in the minute); the longest main-queue stall (the longest round
// trip of a /health request sent every 100 ms, whose accept and answer each hop to the main queue,
// so it also sees a stall that holds back the monitor's own timer); the render rate; each output's
// frames written (the video frames in the whole fragments of its file so far; the stream's as the
// application counts them) and dropped; the stream's reconnects, the cameras online and the media
// server's restarts. At the end the application quits, every file is read to its end with ffprobe
// and its frame count held against the session report's written count, and one verdict line
// follows: footprint growth after minute 2 at most 1 MB a minute, no stall of 1 s or more, all four
// cameras online at the end, every file whole.
//
//   show_soak_tool [--minutes N (30)]
//
// Everything runs in a network, PID and mount namespace of its own (the media server offers no
// loopback candidates), with its own /tmp inside the run's folder and its own /dev/shm: when the
// tool ends or is interrupted, the namespace's first process ends, the kernel ends every process
// in it, and the tool removes the run's folder. Environment: LUMETRA_SOAK_APP (the executable,
// ../lumetra beside this program by default), LUMETRA_SOAK_LOGS (a folder that keeps the run's
// logs and a picture from each recording), LUMETRA_SOAK_SHOTS (a folder for a screenshot of the
// session picker). Needs unshare,
// Xvfb, xdotool, chromium, janus, nginx with its RTMP module, python3, ffmpeg and ffprobe.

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

// One request to the control server on 127.0.0.1; none when it failed or took longer than
// the seconds.
std::optional<HTTPAnswer> request(std::uint16_t port, const std::string& method,
                                  const std::string& path, const std::string& body = {},
                                  double timeout = 5) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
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
    std::optional<HTTPAnswer> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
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

// Probes the main queue: a /health request every 100 ms, whose accept, parse and answer each
// hop to the main queue; keeps the longest round trip since the last read.
class StallProbe {
public:
    explicit StallProbe(std::uint16_t port)
        : thread_([this, port](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const auto start = Clock::now();
                  (void)request(port, "GET", "/health", {}, 30);
                  const double ms = seconds(start, Clock::now()) * 1000;
                  {
                      std::lock_guard lock(lock_);
                      longest_ = std::max(longest_, ms);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}

    // The longest round trip in milliseconds since the last call.
    double take() {
        std::lock_guard lock(lock_);
        return std::exchange(longest_, 0.0);
    }

private:
    std::mutex lock_;
    double longest_ = 0;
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

class Show {
public:
    explicit Show(int minutes) : minutes_(minutes) {}
    ~Show() {
        if (!ended_) {
            endEverything();
        }
    }

    int run();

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
    bool startRecording();
    void soak();
    void finish();
    void endEverything();

    int minutes_;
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

    struct Row {
        int minute = 0;
        Footprint footprint;
        double appFootprintMB = 0;
        double hopP95Ms = 0;
        double worstHopMs = 0;
        double stallMs = 0;
        double renderFPS = 0;
        int camerasOnline = 0;
        std::optional<std::int64_t> restarts;
    };
    std::vector<Row> rows_;
    double longestStallMs_ = 0;
    double longestHopMs_ = 0;
    std::optional<std::int64_t> lastStreamFrames_;
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
    bool ended_ = false;
};

bool Show::start() {
    if (!testing::makeNetworkInterface()) {
        return fail(testing::noNetworkInterface);
    }
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/janus",
                                "/usr/bin/ffmpeg", "/usr/bin/ffprobe", testing::chromiumProgram,
                                testing::pythonProgram}) {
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
    fs::create_directories(folder_ / "clips");
    if (const auto problem = makeClips(folder_ / "clips", clips_)) {
        return fail(*problem);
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
          "LUMETRA_DEV_STREAM_KEY=" + streamKey_, "LUMETRA_DEV_STREAM_AUTOSTART=1",
          "LUMETRA_STREAM_PRESET=720p30"}) {
        environment.push_back(entry);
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

    const auto autoSmart = command(httpPort_, {{"sv", 1},
                                               {"id", "soak-auto-smart"},
                                               {"type", "param.set"},
                                               {"path", "effect.auto-smart-mode.enabled"},
                                               {"value", 1}});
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

// REC, then in the session picker the demo camera unticked (the program output and every
// browser camera stay ticked) and Start Session, as an operator does.
bool Show::startRecording() {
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
    if (demo != online.end()) {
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
    DumpFigures figures;
    if (!waitUntil(40, [&] {
            figures = readDump(dump());
            return figures.recordings.size() >= std::size_t(cameraCount) + 1;
        })) {
        return fail(format("the recording session did not start: %zu target(s) recording",
                           figures.recordings.size()));
    }
    std::string labels;
    for (const auto& [label, dropped] : figures.recordings) {
        labels += (labels.empty() ? "" : ", ") + label;
    }
    say("recording: " + labels);
    if (figures.recordings.size() != std::size_t(cameraCount) + 1) {
        notes_.push_back("the session records more than the program and the four cameras: " +
                         labels);
    }
    return true;
}

void Show::soak() {
    probe_ = std::make_unique<StallProbe>(httpPort_);
    say("");
    say("min  RSS MB  PSS MB  foot MB  tex MB  p95 ms  hop max  stall ms    fps  "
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
        row.renderFPS = fpsCount > 0 ? fpsSum / fpsCount : 0;
        row.camerasOnline = onlineCameras(getJSON(httpPort_, "/discover"));
        row.restarts = figures.restarts;
        lastStreamFrames_ = figures.streamFrames;
        // Each output: the frames in its file so far, and the dropped frames of its recording.
        const auto output = [&](const std::string& fileEnd, const std::string& label) {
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
        say(format("%3d  %6.1f  %6.1f  %7s  %6s  %6.0f  %7.0f  %8.0f  %5.1f  %s  %d/%d  %8s",
                   minute, row.footprint.rssMB, row.footprint.pssMB,
                   perf.is_object() ? format("%.1f", row.appFootprintMB).c_str() : "-",
                   figures.textureMB ? std::to_string(*figures.textureMB).c_str() : "-",
                   row.hopP95Ms, row.worstHopMs, row.stallMs, row.renderFPS, outputs.c_str(), row.camerasOnline,
                   cameraCount, row.restarts ? std::to_string(*row.restarts).c_str() : "-"));
        rows_.push_back(row);
        if (const double free = freeGB(videos()); free < minimumFreeGB) {
            fail(format("the run ended early in minute %d: %.1f GB free on the recordings' disk",
                        minute, free));
            break;
        }
    }
    longestStallMs_ = std::max(longestStallMs_, probe_->take());
    probe_.reset();
}

void Show::finish() {
    // The application quits as on SIGTERM from the desktop: it ends its recordings and the stream.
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
    nginx_->stop();
    browsers_.clear();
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
               "main-queue stall %.0f ms (target < 1000; the monitor's longest hop %.0f ms), %d/%d "
               "cameras online at the end",
               missed.empty() ? "PASS" : "FAIL",
               growth ? format("%+.2f", *growth).c_str() : "n/a", longestStallMs_, longestHopMs_,
               camerasAtEnd, cameraCount);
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

int runInside(int minutes, const fs::path& folder) {
    // A session of its own: a terminal's Ctrl-C reaches the tool outside, which hands it on.
    ::setsid();
    onInterruption(noteInterruption);
    if (const auto problem = privateFolders(folder)) {
        say("FAILED: " + *problem);
        return 1;
    }
    Show show(minutes);
    return show.run();
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    const auto minutes = lumetra::bench::countArgument(argc, argv, "--minutes", 30);
    if (!minutes) {
        return 2;
    }
    if (std::getenv(lumetra::insideVariable) == nullptr) {
        return lumetra::runOutside(argc, argv);
    }
    return lumetra::runInside(*minutes, std::getenv(lumetra::insideVariable));
}
