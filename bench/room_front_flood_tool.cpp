// The room front under hostile peers: this process runs the front (real clocks, a media link
// that answers at once), a child copy of the tool attacks it over loopback from 8 source
// addresses, and the front's process is sampled every 100 ms: resident memory (now and its
// peak) and open descriptors, before, during and 3 s after the attack.
//   metadata: 32 sessions that never read send 4 KiB metadata updates 100 times a second.
//   sink:     one session that never reads, fed 16 KiB data messages by 8 others at 100/s each.
//   idle:     19,000 connections that never send a request.
// Usage: room_front_flood_tool [metadata|sink|idle|all] [--seconds N] (all, 20 s by default).
#include "RoomFront/FrontTestHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumetra {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int addresses = 8;

std::string sourceAddress(int i) {
    return "127.0.0." + std::to_string(1 + i % addresses);
}

// The attacker's side: blocking sockets, masked frames, no reads after the upgrade's head.
int dial(std::uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

std::string maskedFrame(const std::string& payload) {
    std::string frame;
    frame += char(0x81);
    const auto size = payload.size();
    if (size < 126) {
        frame += char(0x80 | size);
    } else {
        frame += char(0x80 | 126);
        frame += char(size >> 8);
        frame += char(size & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < size; ++i)
        frame += char(payload[i] ^ mask[i % 4]);
    return frame;
}

// A session's socket once the 101 head is read (its join may follow unread), or -1.
int upgradeSession(std::uint16_t port, const std::string& source, const std::string& token) {
    const int fd = dial(port, source);
    if (fd < 0)
        return -1;
    sendAll(fd, "GET /rtc?access_token=" + token +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Protocol: lumetra-room.1\r\n\r\n");
    std::string head;
    char byte;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1)
        head += byte;
    if (!head.starts_with("HTTP/1.1 101")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> readTokens(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> tokens;
    for (std::string line; std::getline(in, line);)
        tokens.push_back(line);
    return tokens;
}

// Sends each session's frame 100 times a second for the seconds (the sockets may block when
// the front does not read them: a thread per session keeps the others going).
void floodEvery10ms(const std::vector<int>& sockets, const std::string& frame, int seconds) {
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (const int fd : sockets) {
        threads.emplace_back([fd, &frame, end] {
            auto next = Clock::now();
            while (Clock::now() < end) {
                if (!sendAll(fd, frame))
                    return;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}

int attack(const std::string& mode, std::uint16_t port, const std::string& tokensPath,
           int seconds) {
    const auto tokens = readTokens(tokensPath);
    std::vector<int> sockets;
    if (mode == "idle") {
        for (int i = 0; i < 19000; ++i) {
            const int fd = dial(port, sourceAddress(i));
            if (fd >= 0)
                sockets.push_back(fd);
        }
        std::printf("  attacker: %zu idle connections open\n", sockets.size());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else if (mode == "metadata") {
        for (int i = 0; i < 32; ++i) {
            const int fd = upgradeSession(port, sourceAddress(i), tokens[std::size_t(i)]);
            if (fd >= 0)
                sockets.push_back(fd);
        }
        std::printf("  attacker: %zu sessions\n", sockets.size());
        std::fflush(stdout);
        const auto update =
            nlohmann::json{{"type", "update-metadata"}, {"metadata", std::string(4096, 'm')}};
        floodEvery10ms(sockets, maskedFrame(update.dump()), seconds);
    } else {
        const int sink = upgradeSession(port, sourceAddress(0), tokens[0]);
        for (int i = 1; i <= 8; ++i) {
            const int fd = upgradeSession(port, sourceAddress(i), tokens[std::size_t(i)]);
            if (fd >= 0)
                sockets.push_back(fd);
        }
        std::printf("  attacker: sink %s, %zu senders\n", sink >= 0 ? "joined" : "refused",
                    sockets.size());
        std::fflush(stdout);
        const auto data = nlohmann::json{{"type", "data"},
                                         {"topic", "flood"},
                                         {"payload", std::string(16 * 1024, 'd')},
                                         {"destinations", {"camera-0"}}};
        floodEvery10ms(sockets, maskedFrame(data.dump()), seconds);
    }
    for (const int fd : sockets)
        ::close(fd);
    return 0;
}

struct Sample {
    double rssMB = 0;
    double peakMB = 0;
    int descriptors = 0;
};

Sample sample() {
    Sample out;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:"))
            out.rssMB = std::atof(line.c_str() + 6) / 1024;
        if (line.starts_with("VmHWM:"))
            out.peakMB = std::atof(line.c_str() + 6) / 1024;
    }
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++out.descriptors;
    return out;
}

// One attack against a fresh front; prints the figures.
void measure(const char* self, const std::string& mode, int seconds) {
    SignalingFront::Configuration configuration;
    configuration.dataPeers = nullptr;
    configuration.port = 0;
    configuration.credentials = [] { return testing::kCredentials; };
    auto media = std::make_shared<testing::FakeMediaLink>();
    auto front = SignalingFront::make(configuration, media);
    if (!front->start()) {
        std::fprintf(stderr, "the front did not listen\n");
        return;
    }
    const auto tokensPath =
        std::filesystem::temp_directory_path() / ("room-front-flood-" + std::to_string(::getpid()));
    {
        std::ofstream out(tokensPath);
        for (int i = 0; i < 40; ++i)
            out << RoomAccessToken::sign(
                       testing::kCredentials,
                       {"camera-" + std::to_string(i),
                        RoomAccessToken::issuedAtOf(std::chrono::system_clock::now()), 900,
                        RoomAccessToken::guestGrants("lumetra-room")})
                << "\n";
    }
    const auto before = sample();
    std::printf("%s: before %.1f MB resident, %d descriptors\n", mode.c_str(), before.rssMB,
                before.descriptors);
    std::fflush(stdout);
    const std::string port = std::to_string(front->port());
    const std::string secondsText = std::to_string(seconds);
    std::vector<std::string> arguments = {self, "--attack", mode, port, tokensPath, secondsText};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, self, nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "the attacker did not start\n");
        return;
    }
    Sample most = before;
    int status = 0;
    bool stopped = false;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        const auto now = sample();
        // The machine is shared: an unbounded front is stopped at 3 GB.
        if (now.rssMB > 3000 && !stopped) {
            stopped = true;
            ::kill(child, SIGKILL);
            std::printf("%s: stopped at %.0f MB resident\n", mode.c_str(), now.rssMB);
        }
        most.rssMB = std::max(most.rssMB, now.rssMB);
        most.descriptors = std::max(most.descriptors, now.descriptors);
        most.peakMB = now.peakMB;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto after = sample();
    std::printf(
        "%s: during %.1f MB resident at most (process peak %.1f MB), %d descriptors at "
        "most, %zu sessions at the end\n",
        mode.c_str(), most.rssMB, std::max(most.peakMB, after.peakMB), most.descriptors,
        front->sessionCount());
    std::printf("%s: 3 s after %.1f MB resident (%+.1f MB), %d descriptors\n", mode.c_str(),
                after.rssMB, after.rssMB - before.rssMB, after.descriptors);
    std::fflush(stdout);
    front->shutdown();
    std::filesystem::remove(tokensPath);
}

}  // namespace
}  // namespace lumetra

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--attack")
        return lumetra::attack(argv[2], std::uint16_t(std::atoi(argv[3])), argv[4],
                               std::atoi(argv[5]));
    std::string mode = "all";
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "metadata" || argument == "sink" || argument == "idle" ||
                 argument == "all")
            mode = argument;
        else {
            std::fprintf(stderr, "usage: %s [metadata|sink|idle|all] [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (mode != "all") {
        lumetra::measure(self.c_str(), mode, seconds);
        return 0;
    }
    // Each attack in a process of its own, so that each peak is its own.
    for (std::string each : {"metadata", "sink", "idle"}) {
        std::string secondsText = std::to_string(seconds);
        std::string flag = "--seconds";
        char* arguments[] = {self.data(), each.data(), flag.data(), secondsText.data(), nullptr};
        pid_t child = 0;
        int status = 0;
        if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) == 0)
            ::waitpid(child, &status, 0);
    }
    return 0;
}
