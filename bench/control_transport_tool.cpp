// Commands through the control transports as the application runs them: the control server and
// OSC on the Qt main queue, over a hub on the real StylePipeline and registry (the built-in
// catalogue and three visualizers of eight parameters each). Clients on loopback run on a
// thread of their own:
//
//   WebSocket  1,000 "ping" a second (exempt from the limits: decode, hub, reply), then two
//              sessions of 190 "param.set" a second each over 16 paths; each round trip from
//              the frame's send to its reply.
//   OSC        "/lumetra/param" at 190 a second over 8 paths, then 1,000 a second; each from
//              its send to the parameter's set in the hub (the commit), or counted in
//              `dropped` by the transport's window; "neither" counts the rest (refused by the
//              hub's per-path limit, or lost).
//   HTTP       requests a second for GET "/health", GET "/state" and POST "/command" "ping",
//              one client at a time and 16 at once, each request its own connection.
//   Wide       one session sending the widest legal message (a 1 MiB "ping" of half a million
//              numbers) again as soon as the last is answered: the main thread's CPU time per
//              message (the decode runs on "lumetra.control.decode"; what is left is the frame,
//              the hop and the handling), and how late a task posted to the main queue every
//              millisecond meanwhile ran.
//
// A line per run: counts, then p50, p99 and max in milliseconds. Targets: p99 under 2 ms and
// nothing without its reply or count; HTTP 1,000 and 5,000 requests a second.
//
//   control_transport_tool [--seconds N]    (30 by default: each WebSocket and OSC run; each
//                                            HTTP run takes a tenth of it, at least 1 s)

#include "BenchHub.h"
#include "ToolArguments.h"

#include "Control/ControlWidestMessage.h"
#include "Control/Transports/ControlHubServerBackend.h"
#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Control/Transports/OSCTransport.h"
#include "UI/App/Qt/QtMainQueue.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t oscPaths = 8;

std::int64_t nanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Runs the task on the main queue and waits for its result.
template <typename Task>
auto onMain(MainQueue& queue, Task task) {
    using Result = decltype(task());
    auto done = std::make_shared<std::promise<Result>>();
    auto result = done->get_future();
    queue.post([done, task = std::move(task)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            task();
            done->set_value();
        } else {
            done->set_value(task());
        }
    });
    return result.get();
}

struct Rig {
    std::shared_ptr<QtMainQueue> queue = installed();
    // OSC sets carry their sequence number in the value: n / oscScale.
    static constexpr double oscScale = 1 << 22;
    std::vector<std::atomic<std::int64_t>> oscCommittedAt;
    bench::BenchHub stack;
    std::shared_ptr<ControlHub>& hub = stack.hub;
    std::unique_ptr<ControlHubServerBackend> backend;
    std::shared_ptr<HTTPWebSocketTransport> server;
    std::shared_ptr<OSCTransport> osc;

    explicit Rig(std::size_t oscCapacity)
        : oscCommittedAt(oscCapacity),
          stack(
              "control-transport-tool", queue, [q = queue] { return q->now(); }, looks()) {
        backend = std::make_unique<ControlHubServerBackend>(hub, queue);
        HTTPWebSocketTransport::Options options;
        options.port = 0;
        server = std::make_shared<HTTPWebSocketTransport>(queue, *backend, options);
        osc = std::make_shared<OSCTransport>(hub, stack.templates, queue, 0, ControlAccessPolicy{});
    }
    ~Rig() {
        server->stop();
        osc->stop();
    }

    // The application's queue, installed as it is at launch.
    static std::shared_ptr<QtMainQueue> installed() {
        auto queue = std::make_shared<QtMainQueue>();
        MainQueue::setShared(queue);
        return queue;
    }
    std::vector<std::shared_ptr<bench::BenchVisualizer>> looks() {
        return {
            std::make_shared<bench::BenchVisualizer>("viz-ws-0"),
            std::make_shared<bench::BenchVisualizer>("viz-ws-1"),
            std::make_shared<bench::BenchVisualizer>("viz-osc", [this](std::size_t, double value) {
                const auto n = std::int64_t(value * oscScale + 0.5);
                if (n >= 0 && std::size_t(n) < oscCommittedAt.size()) {
                    oscCommittedAt[std::size_t(n)].store(nanosecondsNow());
                }
            })};
    }
};

struct Latencies {
    std::vector<double> milliseconds;

    std::string summary() {
        if (milliseconds.empty()) {
            return "p50 - p99 - max - ms";
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        const auto at = [&](double share) {
            return milliseconds[std::min(milliseconds.size() - 1,
                                         std::size_t(share * double(milliseconds.size())))];
        };
        return fmt::format("p50 {:.3f} p99 {:.3f} max {:.3f} ms", at(0.5), at(0.99),
                           milliseconds.back());
    }
};

int connectTCP(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// A WebSocket client: masked text frames out, the server's unmasked frames in.
class WSClient {
public:
    explicit WSClient(std::uint16_t port) : fd_(connectTCP(port)) {
        const std::string upgrade =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        if (fd_ < 0 || !sendAll(fd_, upgrade.data(), upgrade.size())) {
            return;
        }
        while (rx_.find("\r\n\r\n") == std::string::npos) {
            if (!fill(1000)) {
                return;
            }
        }
        open_ = rx_.starts_with("HTTP/1.1 101");
        rx_.erase(0, rx_.find("\r\n\r\n") + 4);
    }
    ~WSClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool isOpen() const { return open_; }
    int fd() const { return fd_; }

    bool sendText(std::string_view text) {
        std::uint8_t header[14] = {0x81};
        std::size_t size = 2;
        if (text.size() <= 125) {
            header[1] = std::uint8_t(0x80 | text.size());
        } else if (text.size() <= 0xFFFF) {
            header[1] = 0x80 | 126;
            header[2] = std::uint8_t(text.size() >> 8);
            header[3] = std::uint8_t(text.size());
            size = 4;
        } else {
            header[1] = 0x80 | 127;
            for (std::size_t i = 0; i < 8; ++i) {
                header[2 + i] = std::uint8_t(std::uint64_t(text.size()) >> (56 - 8 * i));
            }
            size = 10;
        }
        // A zero mask: the bytes go as they are.
        std::string frame(reinterpret_cast<const char*>(header), size + 4);
        std::memset(frame.data() + size, 0, 4);
        frame += text;
        return sendAll(fd_, frame.data(), frame.size());
    }
    // Reads what is there (waiting up to timeout ms) and hands over each text frame.
    template <typename OnText>
    bool pump(int timeoutMilliseconds, OnText onText) {
        if (!fill(timeoutMilliseconds)) {
            return false;
        }
        while (rx_.size() >= 2) {
            std::size_t length = std::uint8_t(rx_[1]) & 0x7F;
            std::size_t header = 2;
            if (length == 126) {
                if (rx_.size() < 4) {
                    break;
                }
                length = std::size_t(std::uint8_t(rx_[2])) << 8 | std::uint8_t(rx_[3]);
                header = 4;
            } else if (length == 127) {
                if (rx_.size() < 10) {
                    break;
                }
                length = 0;
                for (std::size_t i = 2; i < 10; ++i) {
                    length = length << 8 | std::uint8_t(rx_[i]);
                }
                header = 10;
            }
            if (rx_.size() < header + length) {
                break;
            }
            if ((rx_[0] & 0x0F) == 0x1) {
                onText(std::string_view(rx_).substr(header, length));
            }
            rx_.erase(0, header + length);
        }
        return true;
    }

private:
    bool fill(int timeoutMilliseconds) {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, timeoutMilliseconds) <= 0) {
            return true;
        }
        char buffer[65536];
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return false;
        }
        rx_.append(buffer, std::size_t(count));
        return true;
    }

    int fd_ = -1;
    bool open_ = false;
    std::string rx_;
};

// The number after "id":"<prefix> in a reply, or -1.
long replyNumber(std::string_view text, std::string_view prefix) {
    const std::string key = "\"id\":\"" + std::string(prefix);
    const auto at = text.find(key);
    if (at == std::string_view::npos) {
        return -1;
    }
    return std::strtol(text.data() + at + key.size(), nullptr, 10);
}

// Sessions each sending rate messages a second for the seconds, the nth made by make(session,
// n) with the id prefix and n; one line with the round trips to the replies.
template <typename Make>
void webSocketRun(const std::string& name, std::uint16_t port, int sessions, int rate, int seconds,
                  Make make) {
    std::vector<std::unique_ptr<WSClient>> clients;
    for (int i = 0; i < sessions; ++i) {
        clients.push_back(std::make_unique<WSClient>(port));
        if (!clients.back()->isOpen()) {
            std::printf("%s: the session did not open\n", name.c_str());
            return;
        }
    }
    const std::size_t perSession = std::size_t(rate) * std::size_t(seconds);
    std::vector<std::vector<std::int64_t>> sentAt(std::size_t(sessions),
                                                  std::vector<std::int64_t>(perSession, 0));
    std::vector<std::vector<std::int64_t>> repliedAt = sentAt;
    std::size_t errors = 0;
    std::string firstError;
    const auto start = Clock::now();
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
    std::size_t next = 0;
    const auto receive = [&](int timeout) {
        for (std::size_t s = 0; s < clients.size(); ++s) {
            clients[s]->pump(s == 0 ? timeout : 0, [&](std::string_view text) {
                const long n = replyNumber(text, "m");
                if (n < 0 || std::size_t(n) >= perSession) {
                    return;
                }
                if (text.find("\"type\":\"error\"") != std::string_view::npos) {
                    if (errors++ == 0) {
                        firstError = std::string(text);
                    }
                }
                repliedAt[s][std::size_t(n)] = nanosecondsNow();
            });
        }
    };
    while (next < perSession) {
        const auto due = start + interval * std::int64_t(next);
        if (Clock::now() >= due) {
            for (std::size_t s = 0; s < clients.size(); ++s) {
                sentAt[s][next] = nanosecondsNow();
                clients[s]->sendText(make(int(s), next));
            }
            ++next;
            continue;
        }
        receive(0);
        std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::microseconds(200)));
    }
    const auto drainUntil = Clock::now() + std::chrono::seconds(2);
    Latencies latencies;
    std::size_t missing = 0;
    const auto missingNow = [&] {
        std::size_t count = 0;
        for (const auto& replies : repliedAt) {
            count += std::size_t(std::count(replies.begin(), replies.end(), 0));
        }
        return count;
    };
    while ((missing = missingNow()) > 0 && Clock::now() < drainUntil) {
        receive(10);
    }
    for (std::size_t s = 0; s < clients.size(); ++s) {
        for (std::size_t n = 0; n < perSession; ++n) {
            if (repliedAt[s][n] != 0) {
                latencies.milliseconds.push_back(double(repliedAt[s][n] - sentAt[s][n]) / 1e6);
            }
        }
    }
    std::printf("%s: sent %zu replied %zu (errors %zu) without reply %zu, %s\n", name.c_str(),
                perSession * clients.size(), latencies.milliseconds.size(), errors, missing,
                latencies.summary().c_str());
    if (!firstError.empty()) {
        std::printf("  first error: %s\n", firstError.c_str());
    }
    std::fflush(stdout);
}

std::vector<std::uint8_t> oscParam(const std::string& path, float value) {
    std::vector<std::uint8_t> out;
    const auto pad = [&](std::string_view text) {
        out.insert(out.end(), text.begin(), text.end());
        do {
            out.push_back(0);
        } while (out.size() % 4);
    };
    pad("/lumetra/param");
    pad(",sf");
    pad(path);
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(std::uint8_t(bits >> shift));
    }
    return out;
}

// OSC sets at rate a second for the seconds, numbered from first; one line.
void oscRun(Rig& rig, int rate, int seconds, std::size_t first) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(onMain(*rig.queue, [&] { return *rig.osc->resolvedPort(); }));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::size_t count = std::size_t(rate) * std::size_t(seconds);
    const auto before = onMain(*rig.queue, [&] { return rig.osc->counters(); });
    std::vector<std::int64_t> sentAt(count);
    const auto start = Clock::now();
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + interval * std::int64_t(i));
        const std::size_t n = first + i;
        const auto datagram =
            oscParam(fmt::format("visual.viz-osc.param{}", n % oscPaths), float(n / Rig::oscScale));
        sentAt[i] = nanosecondsNow();
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
    ::close(fd);
    // Until every set is committed or counted, or the queue has been idle a while.
    Latencies latencies;
    std::size_t dropped = 0;
    const auto settleUntil = Clock::now() + std::chrono::seconds(2);
    while (true) {
        dropped = onMain(*rig.queue, [&] { return rig.osc->counters().dropped; }) - before.dropped;
        std::size_t committed = 0;
        for (std::size_t i = 0; i < count; ++i) {
            committed += rig.oscCommittedAt[first + i].load() != 0 ? 1 : 0;
        }
        const bool backlog = onMain(*rig.queue, [&] { return rig.osc->backlogCount() > 0; });
        if ((committed + dropped >= count && !backlog) || Clock::now() > settleUntil) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto at = rig.oscCommittedAt[first + i].load(); at != 0) {
            latencies.milliseconds.push_back(double(at - sentAt[i]) / 1e6);
        }
    }
    const std::size_t committed = latencies.milliseconds.size();
    const std::size_t superseded = count - std::min(count, committed + dropped);
    // The hub's refusals include limited sets it parked and applied later.
    const std::size_t refusedByHub =
        onMain(*rig.queue, [&] { return rig.osc->counters().refusedByHub; }) - before.refusedByHub;
    std::printf(
        "osc /lumetra/param %d/s over %zu paths, %d s: sent %zu committed %zu dropped %zu "
        "neither %zu (refused by the hub %zu), send to commit %s\n",
        rate, oscPaths, seconds, count, committed, dropped, superseded, refusedByHub,
        latencies.summary().c_str());
    std::fflush(stdout);
}

// Requests a second for one request, each on a connection of its own, from clients at once.
void httpRun(std::uint16_t port, const std::string& name, const std::string& request, int clients,
             int seconds) {
    std::atomic<std::size_t> served{0};
    std::atomic<std::size_t> failed{0};
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            char buffer[65536];
            while (Clock::now() < until) {
                const int fd = connectTCP(port);
                bool ok = fd >= 0 && sendAll(fd, request.data(), request.size());
                std::string response;
                while (ok) {
                    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
                    if (count <= 0) {
                        break;
                    }
                    response.append(buffer, std::size_t(count));
                }
                if (fd >= 0) {
                    ::close(fd);
                }
                (ok && response.starts_with("HTTP/1.1 200") ? served : failed)++;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::printf("http %s, %d client%s at once, %d s: %.0f requests/s (%zu served, %zu failed)\n",
                name.c_str(), clients, clients == 1 ? "" : "s", seconds,
                double(served.load()) / seconds, served.load(), failed.load());
    std::fflush(stdout);
}

double threadCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Widest legal messages one after the other for the seconds, each with a fresh id (no reply
// comes from the replay cache); the number answered.
std::size_t sendWideMessages(WSClient& client, int seconds, std::size_t first,
                             Latencies& roundTrips) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::size_t n = first;
    while (Clock::now() < until) {
        const std::string message = testing::widestLegalMessage("m" + std::to_string(n));
        const auto sent = nanosecondsNow();
        if (!client.sendText(message)) {
            break;
        }
        bool replied = false;
        while (!replied && Clock::now() < until + std::chrono::seconds(2)) {
            if (!client.pump(100, [&](std::string_view text) {
                    replied = replyNumber(text, "m") == long(n);
                })) {
                break;
            }
        }
        if (!replied) {
            break;
        }
        roundTrips.milliseconds.push_back(double(nanosecondsNow() - sent) / 1e6);
        ++n;
    }
    return n - first;
}

// The main thread's CPU time per widest legal message, then how late a task posted every
// millisecond runs on the main queue while they keep coming (seconds each).
void wideRun(Rig& rig, std::uint16_t port, int seconds) {
    WSClient client(port);
    if (!client.isOpen()) {
        std::printf("wide: the session did not open\n");
        return;
    }
    const std::size_t bytes = testing::widestLegalMessage("m0").size();
    Latencies roundTrips;
    const double cpuBefore = onMain(*rig.queue, [] { return threadCPUSeconds(); });
    const std::size_t answered = sendWideMessages(client, seconds, 0, roundTrips);
    const double cpu = onMain(*rig.queue, [] { return threadCPUSeconds(); }) - cpuBefore;
    std::printf(
        "ws widest legal message (%zu bytes) back to back, %d s: answered %zu, main-thread CPU "
        "%.3f ms a message, round trip %s\n",
        bytes, seconds, answered, answered ? cpu * 1e3 / double(answered) : 0.0,
        roundTrips.summary().c_str());

    std::atomic<bool> probing{true};
    Latencies probe;
    std::thread prober([&] {
        while (probing.load()) {
            const auto posted = nanosecondsNow();
            rig.queue->post([&probe, posted] {
                probe.milliseconds.push_back(double(nanosecondsNow() - posted) / 1e6);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Every probe has run once this returns.
        onMain(*rig.queue, [] {});
    });
    Latencies probedTrips;
    const std::size_t probed = sendWideMessages(client, seconds, answered, probedTrips);
    probing.store(false);
    prober.join();
    std::printf("  with a main-queue task posted every 1 ms: answered %zu, task delay %s\n", probed,
                probe.summary().c_str());
    std::fflush(stdout);
}

void runAll(Rig& rig, int seconds) {
    const auto port = onMain(*rig.queue, [&] { return rig.server->resolvedPort(); });
    if (!port) {
        std::printf("the control server is not listening\n");
        return;
    }
    webSocketRun(fmt::format("ws ping 1000/s, {} s", seconds), *port, 1, 1000, seconds,
                 [](int, std::size_t n) {
                     return fmt::format(R"({{"sv":1,"id":"m{}","type":"ping"}})", n);
                 });
    webSocketRun(
        fmt::format("ws param.set 2 x 190/s over 16 paths, {} s", seconds), *port, 2, 190, seconds,
        [](int session, std::size_t n) {
            const std::size_t path = (n * 2 + std::size_t(session)) % 16;
            return fmt::format(
                R"({{"sv":1,"id":"m{}","type":"param.set","path":"visual.viz-ws-{}.param{}","value":{}}})",
                n, path / 8, path % 8, double(n % 100) / 100);
        });
    oscRun(rig, 190, seconds, 0);
    oscRun(rig, 1000, seconds, std::size_t(190) * std::size_t(seconds));

    const int httpSeconds = std::max(1, seconds / 10);
    const std::string ping = R"({"sv":1,"id":"h","type":"ping"})";
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"GET /health", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"GET /state", "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"POST /command ping", "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                   std::to_string(ping.size()) + "\r\n\r\n" + ping},
    };
    for (const int clients : {1, 16}) {
        for (const auto& [name, request] : requests) {
            httpRun(*port, name, request, clients, httpSeconds);
        }
    }
    wideRun(rig, *port, std::max(3, httpSeconds));
}

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = bench::secondsArgument(argc, argv, 30);
    if (!seconds) {
        return 2;
    }
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    const std::size_t oscSets = std::size_t(190 + 1000) * std::size_t(*seconds);
    Rig rig(oscSets);
    if (!rig.server->start() || !rig.osc->start()) {
        std::fprintf(stderr, "a transport did not start\n");
        return 1;
    }
    std::thread clients([&] {
        // The server reports its port from the main queue once it listens.
        while (!onMain(*rig.queue, [&] { return rig.server->resolvedPort().has_value(); })) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        runAll(rig, *seconds);
        rig.queue->post([] { QCoreApplication::quit(); });
    });
    application.exec();
    clients.join();
    return 0;
}
