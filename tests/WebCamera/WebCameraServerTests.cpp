/*
 * Drives a running WebCameraServer over loopback sockets and checks the bytes it answers, its
 * counters, its event log and its log lines. Harness builds what the server needs: a web folder,
 * scripted admission, pairing and renewal callbacks, and a listening socket that plays the relay's
 * upstream. Requests come from curl where the certificate matters and from RawClient where a
 * connection has to stay silent, send pieces or use another source address. Time stands still
 * unless a test advances the virtual clock or fires a deadline by label. The server works on its
 * own queue, so tests wait for a counter or drain that queue before they read what a socket
 * caused.
 */
#include "WebCamera/WebCameraServer.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/RoomAccessToken.h"
#include "Pairing/WebJoinSecret.h"
#include "Platform/Net/IOQueue.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "WebCamera/TLSIdentityStore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::runProgram;

// A virtual clock shared by the server, the join secret and the rate limiter.
struct VirtualClock {
    // The closure from clock() runs wherever the server asks for the time, while the test thread
    // advances it, so both go through this lock.
    std::mutex lock;
    // A fixed start in whole seconds keeps exact comparisons possible, such as a token's expiry
    // against now + 900 s.
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    // The closure captures this, so the clock has to outlive whatever holds it. Harness declares
    // the clock ahead of the join secret and the server for that reason: members are destroyed in
    // reverse order.
    WallClock clock() {
        return [this] {
            std::lock_guard guard(lock);
            return now;
        };
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard guard(lock);
        now += by;
    }
};

// Deadlines that fire only when the test says so.
struct ManualDeadlines {
    // One scheduled deadline. The cancelled flag is shared with the cancel function handed to the
    // server, so cancelling still works after the entry has left the list.
    struct Armed {
        std::string label;
        double delay = 0;
        // Not owned. fire() dereferences it, so the server that owns the queue has to be alive
        // when its deadlines are fired.
        IOQueue* queue = nullptr;
        std::function<void()> handler;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    std::mutex lock;
    std::vector<Armed> armed;

    // Gives the server a scheduler that records a deadline and starts no timer; the delay is
    // stored but nothing waits for it. The handler runs when fire() is called with its label, and
    // not before.
    WebCameraDeadlineScheduler scheduler() {
        return [this](const std::string& label, double delay, IOQueue& queue,
                      std::function<void()> handler) {
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard guard(lock);
            armed.push_back({label, delay, &queue, std::move(handler), cancelled});
            // Cancelling sets the flag and leaves the entry in the list, where fire() and live()
            // pass over it. It takes no lock, so a handler may cancel other deadlines while it
            // runs.
            return std::function<void()>([cancelled] { *cancelled = true; });
        };
    }
    // Fires every live deadline with the label; the count fired.
    int fire(const std::string& label) {
        // The due entries are moved out under the lock and run after it is released. A handler may
        // arm a new deadline, which takes the same non-recursive mutex; running it under the lock
        // would hang the test.
        std::vector<Armed> due;
        {
            std::lock_guard guard(lock);
            for (auto it = armed.begin(); it != armed.end();) {
                if (it->label == label && !*it->cancelled) {
                    due.push_back(std::move(*it));
                    it = armed.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& deadline : due) {
            // The handler runs on the queue it was armed for, as a real timer's would, and the
            // drain waits for it. The caller can therefore read the server's counters as soon as
            // fire() returns.
            deadline.queue->async(std::move(deadline.handler));
            deadline.queue->drain();
        }
        return int(due.size());
    }
    int live(const std::string& label) {
        std::lock_guard guard(lock);
        return int(std::count_if(armed.begin(), armed.end(), [&](const Armed& a) {
            return a.label == label && !*a.cancelled;
        }));
    }
    void clear() {
        std::lock_guard guard(lock);
        armed.clear();
    }
};

// A blocking client of the server: TCP from a chosen loopback address, TLS unless asked not to.
class RawClient {
public:
    // Connects in the constructor, and for TLS completes the handshake there too. Binding the
    // source address first is what makes the server see different hosts: Linux accepts the whole
    // 127/8 range as local, so one machine can play several clients against the per-host caps.
    RawClient(std::uint16_t port, const std::string& source = "127.0.0.1", bool tls = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port lets the kernel choose a free one, so many clients can share a source
        // address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        // Bounds each blocking read, including the reads OpenSSL makes on this descriptor during
        // the handshake, so a server that stays mute fails a test instead of hanging it.
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
        if (connected_ && tls) {
            // A fresh client context does not verify the peer, so the self-made certificate is
            // accepted here. Verification is left to the curl() helper, which is given that
            // certificate as its authority.
            context_ = SSL_CTX_new(TLS_client_method());
            ssl_ = SSL_new(context_);
            SSL_set_fd(ssl_, fd_);
            // From here on connected_ speaks for the handshake and not just for TCP. With TLS 1.3
            // the client can finish before the server has processed its last message, which is why
            // tests still wait for the server's counters after this succeeds.
            connected_ = SSL_connect(ssl_) == 1;
        }
    }
    ~RawClient() {
        // Freeing the session sends no TLS close notice and does not close the descriptor, since
        // SSL_set_fd leaves that to the caller. The server sees a plain end of the TCP stream.
        if (ssl_) {
            SSL_free(ssl_);
        }
        if (context_) {
            SSL_CTX_free(context_);
        }
        ::close(fd_);
    }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        if (ssl_) {
            SSL_write(ssl_, bytes.data(), int(bytes.size()));
        } else {
            ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    // Everything until the server closes (or 5 s pass).
    std::string readAll() {
        std::string text;
        char buffer[4096];
        for (;;) {
            const int count = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                                   : int(::recv(fd_, buffer, sizeof buffer, 0));
            // An orderly close, an error and the timeout all end the loop alike and return what
            // came so far. An empty result therefore means that no application data arrived, not
            // why.
            if (count <= 0) {
                closed_ = true;
                return text;
            }
            text.append(buffer, std::size_t(count));
        }
    }
    // One piece of what the server sends.
    std::string readSome() {
        // A single read of at most 4096 bytes, for connections that stay open, where readAll()
        // would sit until its timeout.
        char buffer[4096];
        const int count = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                               : int(::recv(fd_, buffer, sizeof buffer, 0));
        return count > 0 ? std::string(buffer, std::size_t(count)) : std::string();
    }
    // Whether the server closed the connection within a second.
    bool closedByServer() {
        // A closed socket polls as readable, so the poll catches a close as well as data.
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 1000) != 1) {
            return false;
        }
        char byte;
        // Peeking leaves the bytes in place for OpenSSL. Zero or an error is the close itself;
        // otherwise something is still buffered, which on a TLS connection can be records without
        // application data such as session tickets or the close notice. readAll() then has to come
        // back empty.
        return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0 || readAll().empty();
    }

private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    bool closed_ = false;
};

// The certificate's path is for curl, which reads it from disk; the PEM pair is for the server's
// configuration.
struct Identity {
    fs::path certificate;
    TLSServerIdentity pair;
};

// Generates one certificate and key on first use and shares them among the harnesses, so a test
// does not pay for key generation again.
const Identity& testIdentity() {
    static const Identity identity = [] {
        // Static because curl reads the certificate file long after this lambda has returned; a
        // local folder would take the file with it.
        static testing::TempDir folder;
        // The address callback names the loopback address because curl connects to it by number
        // and checks the certificate against it.
        TLSIdentityStore store(
            folder / "WebCamera", [] { return std::optional<std::string>("127.0.0.1"); },
            [] { return std::string("stage.local"); }, [] { return std::vector<std::string>{}; });
        auto made = store.loadOrGenerateIdentity();
        EXPECT_TRUE(made);
        return Identity{store.certificatePath(), {made->certificatePEM, made->keyPEM}};
    }();
    return identity;
}

// A PNG's signature and a few bytes after it, as the icon's stand-in.
const std::string iconBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

// A started server with its surroundings, one per test. The server's callbacks capture this
// harness and its members by pointer, so the destructor ends the server before the members go.
struct Harness {
    testing::TempDir temp;
    VirtualClock clock;
    ManualDeadlines deadlines;
    EventLog events{200, 0};
    std::shared_ptr<WebJoinSecret> joinSecret;
    // Atomic because the server's callback reads it while the test thread switches it.
    std::atomic<bool> active{true};
    // Guards holdAdmissions and heldAdmission, which the test thread and the server's admission
    // callback both touch.
    std::mutex admitLock;
    std::condition_variable admissionHeld;
    // When set, admissions wait here instead of answering.
    bool holdAdmissions = false;
    // The parked completion of a held admission. A test moves it out and calls it when it wants
    // the late answer to arrive.
    std::function<void(WebClientAdmission)> heldAdmission;
    std::shared_ptr<WebCameraServer> server;
    std::uint16_t port = 0;
    // The stand-in front's port, on no default.
    std::uint16_t frontPort = 0;

    // Without TLS the identity stays unset and the server speaks plain HTTP. Port 0 asks the
    // system for a free port, so harnesses can run side by side; a test passes a number only to
    // provoke a conflict.
    explicit Harness(bool tls = true, std::uint16_t requestedPort = 0) {
        // The folder holds one item for each rule of file serving: a directory without a page, an
        // upper-case extension, and a link inside the root whose target lies outside it. Each
        // stream is a temporary, so its file is complete before the server starts.
        fs::create_directories(temp / "webcam" / "img");
        std::ofstream(temp / "webcam" / "index.html") << "<html>camera</html>";
        std::ofstream(temp / "webcam" / "logo.PNG") << "png";
        std::ofstream(temp / "AppIcon.png", std::ios::binary) << iconBytes;
        std::ofstream(temp / "secret") << "secret";
        fs::create_symlink(temp / "secret", temp / "webcam" / "link.txt");
        // Runs on the virtual clock, so a test can age a rotated secret by advancing time.
        joinSecret = std::make_shared<WebJoinSecret>(std::nullopt, clock.clock());
        WebCameraServer::Configuration configuration;
        configuration.port = requestedPort;
        configuration.resourceRoot = temp / "webcam";
        configuration.iconFile = temp / "AppIcon.png";
        if (tls) {
            configuration.identity = testIdentity().pair;
        }
        configuration.apiKey = "key";
        configuration.apiSecret = "secret-of-the-room";
        configuration.isReceiverActive = [this] { return active.load(); };
        configuration.joinSecret = joinSecret;
        // Scripted admission with a fixed order: a revoked client secret loses even with a valid
        // join secret, a known one is admitted without any join secret, and the rest depends on
        // the join secret. A missing client secret is an empty optional, which equals neither
        // literal and falls through to the join check.
        configuration.admitClient = [this](std::optional<std::string> client,
                                           std::optional<std::string> join,
                                           std::function<void(WebClientAdmission)> completion) {
            std::unique_lock guard(admitLock);
            if (holdAdmissions) {
                // Parks the completion instead of calling it, so the request stays open at the
                // server until the test answers it.
                heldAdmission = std::move(completion);
                admissionHeld.notify_all();
                return;
            }
            // Released first, so that the completion does not run under a lock the test thread
            // also takes.
            guard.unlock();
            if (client == "revoked-secret") {
                completion(WebClientAdmission::revoked());
            } else if (client == "known-secret") {
                completion(WebClientAdmission::admitted("camera-21", "known-secret"));
            } else if (joinSecret->matches(join)) {
                // A new page, or a secret this computer does not know: a fresh one.
                completion(WebClientAdmission::admitted("camera-21", "fresh-secret"));
            } else {
                completion(WebClientAdmission::joinSecretRequired());
            }
        };
        // Answers on the spot by the code alone: "good" pairs, "used" reports a spent code, and
        // the rest is invalid.
        configuration.pairExchange = [](std::string code, auto completion) {
            if (code == "good") {
                completion(PairingExchange::Outcome::paired(
                    {"stage.local", "10.0.0.2", 8443, "lumetra-room", "camera-1", "tok",
                     "wss://10.0.0.2:8443/rtc", "AB", std::nullopt}));
            } else if (code == "used") {
                completion(PairingExchange::Outcome::alreadyUsed());
            } else {
                completion(PairingExchange::Outcome::invalid());
            }
        };
        // The identity reveals the rejoin flag, camera-2 with it and camera-1 without, so a test
        // can tell from the answer whether the request's header got through.
        configuration.renewer = [](std::string bearer, bool rejoin, auto completion) {
            if (bearer == "phone-token") {
                completion(PairingRenewal::Renewed{rejoin ? "camera-2" : "camera-1", "new", 7,
                                                   std::nullopt, std::nullopt});
            } else {
                completion(std::unexpected("token was renewed"));
            }
        };
        // The upstream socket has to be listening before a relay is asked for, and its port is
        // known only once it is bound.
        frontPort = upstreamPort();
        configuration.relayUpstreamPort = [this] { return frontPort; };
        configuration.deadlineScheduler = deadlines.scheduler();
        configuration.scope = ListenScope::loopback;
        configuration.clock = clock.clock();
        // Without a domain on purpose: the URLs the tests expect name stage.local, so the suffix
        // has to come from the server.
        configuration.localHostName = [] { return std::string("stage"); };
        configuration.eventLog = &events;
        server = WebCameraServer::make(std::move(configuration));
        server->start();
        // Becomes 0 when the server could not listen, so a failed start shows up here and not as
        // an exception.
        port = server->listeningPort().value_or(0);
    }
    ~Harness() {
        // A test may already have dropped the server to watch its destruction, hence the check.
        // Stopping and releasing it come before the upstream socket is closed and before the
        // members its callbacks use are destroyed.
        if (server) {
            server->stop();
        }
        server.reset();
        if (upstreamFD_ >= 0) {
            ::close(upstreamFD_);
        }
    }

    // curl against the server, trusting only its certificate; headers and body.
    std::string curl(const std::string& target, std::vector<std::string> extra = {}) {
        // "--path-as-is" matters for the traversal cases: curl would otherwise fold "/../secret"
        // before sending it. Response headers are put in front of the body, and without a fail
        // option an HTTP error status still exits with 0. Curl's own limit of 5 s lies below the
        // 10 s given to runProgram, so a stall ends with curl's message.
        std::vector<std::string> arguments{"-sS",
                                           "-i",
                                           "--path-as-is",
                                           "--max-time",
                                           "5",
                                           "--cacert",
                                           testIdentity().certificate.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back("https://127.0.0.1:" + std::to_string(port) + target);
        const auto result = runProgram("/usr/bin/curl", arguments, 10);
        EXPECT_EQ(result.status, 0) << result.errors;
        return result.output;
    }
    std::vector<std::string> eventTexts() {
        std::vector<std::string> texts;
        for (const auto& entry : events.snapshot()) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    // Compares whole texts, so a changed word in an event fails the test.
    bool hasEvent(const std::string& text) {
        const auto texts = eventTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // A plain listening socket standing in for the front.
    std::uint16_t upstreamPort() {
        // The bind uses port 0 and the chosen port is read back afterwards. Because the socket
        // listens with a backlog, the kernel completes the relay's connection before the test
        // accepts it.
        upstreamFD_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::bind(upstreamFD_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(upstreamFD_, 64);
        socklen_t length = sizeof address;
        ::getsockname(upstreamFD_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    // The next connection the relay made upstream and what it sent first.
    std::pair<int, std::string> acceptUpstream(const std::string& until = "\r\n\r\n") {
        // Waits at most 5 s for a connection and returns -1 if none came, so callers check the
        // descriptor. On success the descriptor belongs to the caller, who closes it.
        pollfd entry{upstreamFD_, POLLIN, 0};
        if (::poll(&entry, 1, 5000) != 1) {
            return {-1, {}};
        }
        const int fd = ::accept4(upstreamFD_, nullptr, nullptr, SOCK_CLOEXEC);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string text;
        char buffer[4096];
        // Reads until the marker has arrived, since a relayed head may come in several pieces.
        // Bytes that arrive in the same read behind the marker are returned too. A close or a
        // timeout ends the loop with what is there.
        while (text.find(until) == std::string::npos) {
            const auto count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            text.append(buffer, std::size_t(count));
        }
        return {fd, text};
    }

private:
    int upstreamFD_ = -1;
};

// The blank line found is four bytes long, hence the offset: in "HTTP/1.1 200 OK\r\n\r\nok" it
// starts at 15 and the body at 19. A response without one gives an empty body.
std::string bodyOf(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Waits up to 5 s for the server's loop to catch up with what the sockets did.
template <typename Condition>
void waitUntil(Condition condition) {
    // The condition is evaluated once more after the loop, so it has to be free of side effects
    // and stay true once reached. A failure is recorded, but the test runs on.
    for (int wait = 0; wait < 5000 && !condition(); ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(condition());
}

TEST(WebCameraServer, ServesTheHealthPageAndFilesWithTheFixedHeaders) {
    Harness harness;
    ASSERT_NE(harness.port, 0);
    EXPECT_EQ(harness.server->listenerState(), "ready");
    const auto health = harness.curl("/health");
    EXPECT_TRUE(health.starts_with("HTTP/1.1 200 OK\r\n")) << health;
    for (const char* header :
         {"Content-Type: text/plain; charset=utf-8", "Content-Length: 2", "Cache-Control: no-store",
          "Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self'; "
          "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self' ws: wss:; "
          "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors "
          "'none'; form-action 'none'",
          "Permissions-Policy: camera=(self), microphone=(), geolocation=()",
          "Referrer-Policy: no-referrer", "X-Content-Type-Options: nosniff", "Connection: close"}) {
        // The line end belongs to the search, so "Content-Length: 2" cannot be satisfied by a
        // longer number that begins with 2.
        EXPECT_NE(health.find(std::string(header) + "\r\n"), std::string::npos) << header;
    }
    EXPECT_EQ(bodyOf(health), "ok");

    const auto page = harness.curl("/");
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_EQ(bodyOf(page), "<html>camera</html>");
    EXPECT_NE(harness.curl("/logo.PNG").find("Content-Type: image/png"), std::string::npos);
    // Dots as written and percent-encoded, a directory with and without its slash, a link that
    // leaves the root and a missing file get the same answer, so a client cannot tell them apart.
    for (const char* outside :
         {"/../secret", "/%2e%2e/secret", "/img", "/img/", "/link.txt", "/missing.js"}) {
        const auto answer = harness.curl(outside);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found")) << outside << answer;
        EXPECT_EQ(bodyOf(answer), "not found") << outside;
    }
    // This is the tenth curl call and each opens its own connection: the health page, the start
    // page, the logo, six refused paths and this one. That is the 10 the inbound count has to
    // reach.
    EXPECT_TRUE(harness.curl("/token", {"-X", "POST"}).starts_with("HTTP/1.1 400 Bad Request"));
    // Every connection counted; none holds a slot afterwards.
    EXPECT_GE(harness.server->inbound().first, 10u);
    EXPECT_EQ(harness.server->counts().shortRequests, 0);
}

// The page's browser asks for "/favicon.ico" by itself: it gets the application's icon, and a
// 404 only where the icon cannot be read.
TEST(WebCameraServer, AnswersTheFaviconWithTheApplicationsIcon) {
    Harness harness;
    const auto icon = harness.curl("/favicon.ico");
    EXPECT_TRUE(icon.starts_with("HTTP/1.1 200 OK\r\n")) << icon;
    EXPECT_NE(icon.find("Content-Type: image/png\r\n"), std::string::npos) << icon;
    EXPECT_EQ(bodyOf(icon), iconBytes);

    // Removed while the server is running, so the 404 shows that the icon's absence is noticed at
    // the time of the request.
    fs::remove(harness.temp / "AppIcon.png");
    const auto missing = harness.curl("/favicon.ico");
    EXPECT_TRUE(missing.starts_with("HTTP/1.1 404 Not Found")) << missing;
}

TEST(WebCameraServer, DeadlinesAndOversizedHeads) {
    Harness harness;
    testing::LogCapture logs;
    {
        RawClient silent(harness.port);
        RawClient plain(harness.port, "127.0.0.1", false);  // never starts TLS
        ASSERT_TRUE(silent.connected());
        // The silent one holds a request slot once its handshake is done, the plain one only a
        // handshake slot.
        waitUntil([&] {
            const auto counts = harness.server->counts();
            return counts.shortRequests == 1 && counts.handshakes == 1;
        });
        // Exactly one, because the silent client's handshake deadline was cancelled when its
        // handshake completed. In the same way the read deadline fired further down belongs to the
        // silent client alone.
        EXPECT_EQ(harness.deadlines.fire("handshake"), 1);
        EXPECT_TRUE(plain.closedByServer());
        EXPECT_EQ(harness.server->counts().handshakes, 0);
        EXPECT_EQ(harness.deadlines.fire("read"), 1);
        EXPECT_TRUE(silent.closedByServer());
        EXPECT_EQ(logs.count(LogCategory::media, "WebCameraServer handshake deadline hit"), 1u);
        EXPECT_EQ(logs.count(LogCategory::media, "WebCameraServer read deadline hit"), 1u);
        EXPECT_EQ(harness.server->counts().shortRequests, 0);
    }
    {
        RawClient client(harness.port);
        // One byte more than 8 KiB and no blank line in it, so the refusal comes from the size and
        // not from a complete but malformed request.
        client.send(std::string(8193, 'a'));
        const auto answer = client.readAll();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request")) << answer;
        EXPECT_EQ(bodyOf(answer), "request too large");
    }
    {
        // A head in pieces is routed once its end arrives.
        RawClient client(harness.port);
        // Each send is a TLS record of its own. The first cut falls inside the path and the last
        // inside the blank line, so neither the request line nor the end of the head can be
        // recognised from one piece.
        client.send("GET /hea");
        client.send("lth HTTP/1.1\r\nHost: x\r\n");
        client.send("\r\n");
        EXPECT_EQ(bodyOf(client.readAll()), "ok");
    }
}

TEST(WebCameraServer, DroppingTheServerClosesTheConnectionsStillOpen) {
    Harness harness;
    RawClient idle(harness.port);
    ASSERT_TRUE(idle.connected());
    waitUntil([&] { return harness.server->counts().shortRequests == 1; });
    harness.server->stop();  // a stop leaves short requests to their deadlines
    EXPECT_EQ(harness.server->counts().shortRequests, 1);
    harness.server.reset();  // returns: nothing stays open on its loop
    EXPECT_TRUE(idle.closedByServer());
}

TEST(WebCameraServer, ShortRequestCapsPerHostAnswerTheFixed503) {
    Harness harness;
    std::vector<std::unique_ptr<RawClient>> held;
    // Twenty-four open connections without a request fill one host's share. They stay in the
    // vector because destroying a client would free its slot.
    for (int index = 0; index < 24; ++index) {
        held.push_back(std::make_unique<RawClient>(harness.port));
        ASSERT_TRUE(held.back()->connected());
    }
    waitUntil([&] { return harness.server->counts().shortRequests == 24; });
    // The twenty-fifth from the same address still gets its handshake and can send a request; the
    // refusal is compared byte for byte.
    RawClient refused(harness.port);
    refused.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(refused.readAll(),
              "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    // Another source address is served at the same moment, which shows the cap counts per host and
    // not over the whole server.
    RawClient other(harness.port, "127.0.0.2");
    other.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(other.readAll()), "ok");
    EXPECT_EQ(harness.server->counts().overflow, 0);

    // A refusal still waiting for its request ends with the server, its deadline unfired.
    RawClient waiting(harness.port);
    ASSERT_TRUE(waiting.connected());
    harness.server.reset();
    EXPECT_TRUE(waiting.closedByServer());
}

// Connections that never begin TLS, 25 from each of seven addresses, against an eighth
// address's requests.
TEST(WebCameraServer, IdleHandshakesFromAFewAddressesLeaveOthersServed) {
    Harness harness;
    std::vector<std::unique_ptr<RawClient>> idle;
    // Seven addresses with 25 connections each make 175. TLS is off in the client, so these
    // connections stay in the handshake stage.
    for (int address = 2; address <= 8; ++address) {
        for (int index = 0; index < 25; ++index) {
            idle.push_back(std::make_unique<RawClient>(
                harness.port, "127.0.0." + std::to_string(address), false));
            ASSERT_TRUE(idle.back()->connected());
        }
    }
    // Connecting succeeds as soon as the kernel has queued the connection. Waiting for the inbound
    // count makes sure the server has taken in all 175 before the probes start.
    waitUntil([&] { return harness.server->inbound().first >= idle.size(); });
    int refused = 0;
    for (int probe = 0; probe < 15; ++probe) {
        RawClient client(harness.port, "127.0.0.9");
        ASSERT_TRUE(client.connected()) << probe;
        client.send("GET /health HTTP/1.1\r\n\r\n");
        const auto answer = client.readAll();
        if (answer.starts_with("HTTP/1.1 503")) {
            ++refused;
        } else {
            EXPECT_EQ(bodyOf(answer), "ok") << answer;
        }
    }
    std::cout << "[ attack   ] eighth address refused on " << refused << " of 15 probes\n";
    EXPECT_EQ(refused, 0);
    // Each address keeps its 16 newest handshakes; the older ones gave way.
    const auto counts = harness.server->counts();
    // 16 kept for each of seven addresses make 112, so 63 of the 175 were closed, 9 per address.
    EXPECT_EQ(counts.handshakes, 7 * 16);
    EXPECT_EQ(counts.handshakeHosts, 7u);
    EXPECT_EQ(counts.shortRequests, 0);
    // The first entry is the oldest of its address and was pushed out. The last one is the newest
    // of its address, so it stays open until the deadlines are fired below. Firing returns 112 and
    // not 175 because deadlines of the closed connections no longer count.
    EXPECT_TRUE(idle.front()->closedByServer());
    EXPECT_EQ(harness.deadlines.fire("handshake"), 7 * 16);
    EXPECT_TRUE(idle.back()->closedByServer());
    EXPECT_EQ(harness.server->counts().handshakes, 0);
}

TEST(WebCameraServer, ATakenPortPublishesTheFailureWithTheHint) {
    Harness first;
    // The first harness stays alive and keeps its port, so this start has to fail. Construction
    // still completes, and the failure is read from the reason, the state and the event.
    Harness second(true, first.port);
    const std::string number = std::to_string(first.port);
    EXPECT_EQ(second.server->failureReason(),
              "Port " + number + " is used by another program \u2014 quit it (ss -ltnp 'sport = :" +
                  number + "'), then Retry");
    EXPECT_EQ(second.server->listenerState(), "failed (address in use)");
    EXPECT_FALSE(second.server->isRunning());
    EXPECT_TRUE(second.hasEvent("web camera listener could not start: address in use"));
}

TEST(WebCameraServer, WithoutTLSTheTokenNamesTheFrontsOwnPort) {
    Harness harness(false);
    // If the port happened to be 7880, the test could not tell a URL built from relayUpstreamPort
    // from one with a constant in it.
    ASSERT_NE(harness.frontPort, 7880);
    RawClient client(harness.port, "127.0.0.1", false);
    // The request carries a Host header, yet the expected URL names the local host, uses ws and
    // has no /rtc path: without TLS the page is pointed at the front directly and not at the
    // relay.
    client.send("GET /token?c=known-secret HTTP/1.1\r\nHost: 10.0.0.2:8443\r\n\r\n");
    const auto answer = client.readAll();
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    EXPECT_EQ(nlohmann::json::parse(bodyOf(answer))["wsUrl"],
              "ws://stage.local:" + std::to_string(harness.frontPort));
}

TEST(WebCameraServer, TokensForTheJoinLinkAndTheClientSecret) {
    Harness harness;
    testing::LogCapture logs;
    // Taken before the rotation further down, so the same string later serves as the outdated
    // secret.
    const std::string secret = harness.joinSecret->value();
    const auto answer = harness.curl("/token?j=" + secret, {"-H", "Host: 10.0.0.2:8443"});
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    const auto json = nlohmann::json::parse(bodyOf(answer));
    EXPECT_EQ(json["identity"], "camera-21");
    EXPECT_EQ(json["clientSecret"], "fresh-secret");
    EXPECT_EQ(json["room"], "lumetra-room");
    EXPECT_EQ(json["wsUrl"], "wss://10.0.0.2:8443/rtc");
    // Checked on the raw body because the parser turns "\/" back into "/" and would hide whether
    // the slashes were escaped.
    EXPECT_NE(bodyOf(answer).find("wss:\\/\\/10.0.0.2:8443\\/rtc"), std::string::npos);
    // Verified with the key and secret from the harness configuration and at the virtual time, so
    // the expiry can be compared exactly: 900 s after the frozen now.
    const auto verified = RoomAccessToken::verify(json["token"].get<std::string>(),
                                                  ServerCredentials{"key", "secret-of-the-room"},
                                                  harness.clock.now, 0);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->claims.identity, "camera-21");
    EXPECT_EQ(verified->claims.expiresAt, harness.clock.now + 900s);
    EXPECT_TRUE(verified->canPublish);
    EXPECT_FALSE(verified->canSubscribe);
    EXPECT_TRUE(verified->canUpdateOwnMetadata);

    // The client secret alone; a Host with a slash falls back to the local name and port.
    const auto kept = harness.curl("/token?c=known-secret", {"-H", "Host: a/b"});
    EXPECT_EQ(nlohmann::json::parse(bodyOf(kept))["wsUrl"],
              "wss://stage.local:" + std::to_string(harness.port) + "/rtc");

    // One refused request: what is asked for, the status it has to start with and the error name
    // in its JSON body.
    struct Case {
        std::string target;
        std::string status;
        std::string error;
    };
    // After the rotation the old secret is still accepted at 100 s and refused at 130 s, so its
    // grace period ends between the two.
    harness.joinSecret->rotate(false);
    harness.clock.advance(100s);
    EXPECT_TRUE(harness.curl("/token?j=" + secret).starts_with("HTTP/1.1 200 OK"));
    harness.clock.advance(30s);
    // The scripted admission gives the same answer, joinSecretRequired(), to the first, second and
    // last case. The server words it by the request: join_secret_invalid when j carries a value,
    // join_secret_required when it is empty or absent.
    for (const Case& refusal : std::vector<Case>{
             {"/token?j=" + secret, "403 Forbidden", "join_secret_invalid"},
             {"/token?j=", "403 Forbidden", "join_secret_required"},
             {"/token?c=revoked-secret", "403 Forbidden", "revoked"},
             {"/token?c=unknown", "403 Forbidden", "join_secret_required"},
         }) {
        const auto refused = harness.curl(refusal.target);
        EXPECT_TRUE(refused.starts_with("HTTP/1.1 " + refusal.status)) << refusal.target;
        EXPECT_EQ(bodyOf(refused), "{\"error\":\"" + refusal.error + "\"}") << refusal.target;
        EXPECT_NE(refused.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
    }
    // The client secret used next is one the admission would accept, so the refusal can only come
    // from the paused receiver.
    harness.active = false;
    EXPECT_EQ(bodyOf(harness.curl("/token?c=known-secret")), "{\"error\":\"receiver_paused\"}");
    EXPECT_TRUE(harness.hasEvent("token refused: receiver paused (503)"));
    EXPECT_TRUE(harness.hasEvent("token minted for camera-21"));
    harness.active = true;

    // No secret in any log line or event.
    const std::string current = harness.joinSecret->value();
    for (const auto& entry : logs.entries()) {
        EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("known-secret"), std::string::npos) << entry.message;
    }
    for (const auto& text : harness.eventTexts()) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(text.find(current), std::string::npos) << text;
    }
}

TEST(WebCameraServer, TheTokenBudgetPerHost) {
    Harness harness;
    const std::string target = "/token?j=" + harness.joinSecret->value();
    // Three grants above came from one host; seven more fill the ten.
    for (int index = 0; index < 10; ++index) {
        ASSERT_TRUE(harness.curl(target).starts_with("HTTP/1.1 200 OK")) << index;
        // Sets the first grant one second apart from the other nine, which gives the window a
        // known oldest entry.
        if (index == 0) {
            harness.clock.advance(1s);
        }
    }
    const auto refused = harness.curl(target);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 429 Too Many Requests"));
    EXPECT_EQ(bodyOf(refused), "{\"error\":\"rate_limited\"}");
    // Pages rejoining the sessions they hold spend nothing, with the link's secret or without;
    // a new page with the link is still refused.
    for (const auto& rejoin :
         std::vector<std::string>{target + "&c=known-secret", "/token?c=known-secret"}) {
        for (int index = 0; index < 3; ++index) {
            EXPECT_TRUE(harness.curl(rejoin).starts_with("HTTP/1.1 200 OK")) << rejoin;
        }
    }
    // The secret is unknown, so the admission would hand out a fresh one for the valid link. That
    // makes it a new join, which costs budget, unlike the rejoins above.
    EXPECT_TRUE(harness.curl(target + "&c=unknown").starts_with("HTTP/1.1 429")) << "a new join";
    EXPECT_TRUE(harness.curl(target).starts_with("HTTP/1.1 429"));
    // The first grant is now 61 s old and has left the window, which frees room for one more; the
    // other nine are 60 s old.
    harness.clock.advance(60s);  // 61 s after the first grant
    EXPECT_TRUE(harness.curl(target).starts_with("HTTP/1.1 200 OK"));
    // A revoked client never touches the budget.
    EXPECT_TRUE(harness.curl("/token?c=revoked-secret").starts_with("HTTP/1.1 403"));

    // The limiter on its own, to reach the bound over all hosts. 120 grants spread over 12 hosts
    // give each exactly 10, so no host exceeds its own budget. A host without any grant is refused
    // all the same, and admitted 61 s later.
    WebTokenRateLimiter limiter;
    const auto start = std::chrono::system_clock::time_point(1000s);
    for (int index = 0; index < 120; ++index) {
        ASSERT_TRUE(limiter.tryAcquire("host-" + std::to_string(index % 12), start));
    }
    EXPECT_FALSE(limiter.tryAcquire("fresh-host", start));
    EXPECT_TRUE(limiter.tryAcquire("fresh-host", start + 61s));
}

TEST(WebCameraServer, PairingAndRenewal) {
    Harness harness;
    const auto paired = harness.curl("/pair?code=good");
    ASSERT_TRUE(paired.starts_with("HTTP/1.1 200 OK")) << paired;
    EXPECT_EQ(nlohmann::json::parse(bodyOf(paired))["identity"], "camera-1");
    EXPECT_TRUE(harness.hasEvent("pair ok for camera-1"));
    EXPECT_TRUE(harness.curl("/pair?code=used").starts_with("HTTP/1.1 410 Gone"));
    EXPECT_EQ(bodyOf(harness.curl("/pair?code=wrong")), "{\"error\":\"invalid_or_expired_code\"}");
    // The scripted exchange would call an empty code invalid. Getting bad_request shows that the
    // server turns it away before asking the exchange.
    EXPECT_EQ(bodyOf(harness.curl("/pair?code=")), "{\"error\":\"bad_request\"}");

    const auto renewed =
        harness.curl("/renew", {"-X", "POST", "-H", "Authorization: Bearer phone-token"});
    ASSERT_TRUE(renewed.starts_with("HTTP/1.1 200 OK")) << renewed;
    EXPECT_EQ(nlohmann::json::parse(bodyOf(renewed))["token"], "new");
    const auto rejoined = harness.curl(
        "/renew",
        {"-X", "POST", "-H", "Authorization: Bearer phone-token", "-H", "x-lumetra-rejoin: 1"});
    EXPECT_EQ(nlohmann::json::parse(bodyOf(rejoined))["identity"], "camera-2");
    // The error the phone reads stays "unauthorized"; the reason says why.
    for (const auto& [headers, body] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-X", "POST"}, R"({"error":"unauthorized","reason":"no token"})"},
             {{"-X", "POST", "-H", "Authorization: Bearer browser"},
              R"({"error":"unauthorized","reason":"token was renewed"})"}}) {
        // Without a header the reason is "no token", although the scripted renewer would have said
        // "token was renewed", so that answer is the server's own. In the second case the
        // renewer's text is passed on.
        const auto refused = harness.curl("/renew", headers);
        EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 Unauthorized")) << refused;
        EXPECT_EQ(bodyOf(refused), body);
    }

    // Plain HTTP never pairs and never renews.
    Harness plain(false);
    RawClient client(plain.port, "127.0.0.1", false);
    // The code is one the exchange accepts, so the refusal is due to plain HTTP alone.
    client.send("GET /pair?code=good HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(client.readAll()), "{\"error\":\"bad_request\"}");
}

TEST(WebCameraServer, AnAnswerAfterAStopIsDropped) {
    Harness harness;
    testing::LogCapture logs;
    {
        std::lock_guard guard(harness.admitLock);
        harness.holdAdmissions = true;
    }
    RawClient client(harness.port);
    client.send("GET /token?c=known-secret HTTP/1.1\r\n\r\n");
    std::function<void(WebClientAdmission)> completion;
    {
        std::unique_lock guard(harness.admitLock);
        // Waits until the request has reached the admission callback; stopping earlier would test
        // a request that was never under way. The predicate also covers a notification sent before
        // the wait began.
        harness.admissionHeld.wait_for(guard, 5s, [&] { return bool(harness.heldAdmission); });
        completion = std::move(harness.heldAdmission);
    }
    ASSERT_TRUE(completion);
    // The order is the point of the test: the request is open, the server stops, and only then
    // does the answer arrive, from the test's own thread.
    harness.server->stop();
    completion(WebClientAdmission::admitted("camera-21", "x"));
    // The completion's effect takes place on the server's queue, so the queue is drained before
    // the log is counted.
    harness.server->queue().drain();
    EXPECT_EQ(client.readAll(), "");
    EXPECT_EQ(logs.count(LogCategory::webcam,
                         "WebCameraServer dropped late completion for /token from 127.0.0.1: "
                         "server restarted"),
              1u);
    EXPECT_EQ(harness.server->listenerState(), "not started");
}

TEST(WebCameraServer, RelaysSignallingWithTheHeadRewrittenAndItsCaps) {
    Harness harness;
    // The path carries the relay's prefix twice, since just the first is to be removed, and the
    // five bytes behind the blank line stand for data sent before the upgrade was answered.
    const std::string upgrade =
        "GET /rtc/rtc?access_token=t HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\n\r\nEXTRA";
    std::vector<std::unique_ptr<RawClient>> browsers;
    std::vector<int> upstreams;
    // Four relays are the cap for one host. Accepting each before the next browser connects keeps
    // browsers[i] and upstreams[i] ends of the same relay, which the byte check further down
    // depends on.
    for (int index = 0; index < 4; ++index) {
        browsers.push_back(std::make_unique<RawClient>(harness.port));
        browsers.back()->send(upgrade);
        // The bytes behind the head follow it.
        auto [fd, head] = harness.acceptUpstream("\r\n\r\nEXTRA");
        ASSERT_GE(fd, 0);
        upstreams.push_back(fd);
        if (index == 0) {
            EXPECT_EQ(head,
                      "GET /rtc?access_token=t HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\n\r\nEXTRA");
        }
    }
    auto counts = harness.server->counts();
    EXPECT_EQ(counts.relays, 4);
    EXPECT_EQ(counts.shortRequests, 0);
    RawClient fifth(harness.port);
    fifth.send(upgrade);
    const auto refused = fifth.readAll();
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable")) << refused;
    EXPECT_EQ(bodyOf(refused), "{\"error\":\"relay_capacity\"}");
    EXPECT_TRUE(harness.hasEvent("relay refused: per-host cap (503)"));
    // A second address gets its relay while the first is at its cap. This request has no Upgrade
    // header, so it is treated as ordinary HTTP: both Connection lines, whatever their case, give
    // way to a single "close".
    RawClient other(harness.port, "127.0.0.2");
    other.send(
        "GET /rtc/rtc/validate?x=1 HTTP/1.1\r\nConnection: keep-alive\r\n"
        "connection: Upgrade\r\n\r\n");
    auto [validateFD, validateHead] = harness.acceptUpstream();
    ASSERT_GE(validateFD, 0);
    EXPECT_EQ(validateHead, "GET /rtc/validate?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n");
    upstreams.push_back(validateFD);

    // Upstream bytes reach the browser.
    ::send(upstreams[0], "HTTP/1.1 101 OK\r\n\r\n", 19, MSG_NOSIGNAL);
    // The 19 bytes sent are the status line's 15 and two line ends. One read is enough, and
    // readAll() would wait, because the relay stays open.
    EXPECT_EQ(browsers[0]->readSome(), "HTTP/1.1 101 OK\r\n\r\n");
    // Stopping ends relays at once, whereas short requests are left to their deadlines. The second
    // browser had received nothing, so its stream ends empty, and the per-host bookkeeping has to
    // be gone together with the relays.
    harness.server->stop();
    EXPECT_EQ(browsers[1]->readAll(), "");
    counts = harness.server->counts();
    EXPECT_EQ(counts.relays, 0);
    EXPECT_EQ(counts.activeRelays, 0u);
    EXPECT_EQ(counts.relayHosts, 0u);
    for (const int fd : upstreams) {
        ::close(fd);
    }
}

TEST(WebCameraServerHelpers, HeadRewritesAndParsing) {
    struct Rewrite {
        std::string head;
        std::string expected;
    };
    // One leading "/rtc" is removed and what remains has to begin with a slash, so "/rtc" becomes
    // "/", "/rtcfoo" becomes "/foo" and "/rtc?a=1" becomes "/?a=1". A request line without a
    // version and a path without the prefix pass through unchanged.
    for (const auto& [head, expected] : std::vector<Rewrite>{
             {"GET /rtc/rtc?a=1 HTTP/1.1\r\nX: y\r\n\r\n", "GET /rtc?a=1 HTTP/1.1\r\nX: y\r\n\r\n"},
             {"GET /rtc HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"},
             {"GET /rtcfoo HTTP/1.1\r\n\r\n", "GET /foo HTTP/1.1\r\n\r\n"},
             {"GET /rtc?a=1 HTTP/1.1\r\n\r\n", "GET /?a=1 HTTP/1.1\r\n\r\n"},
             {"GET /rtc/x\r\n\r\n", "GET /rtc/x\r\n\r\n"},
             {"GET /other HTTP/1.1\r\n\r\n", "GET /other HTTP/1.1\r\n\r\n"},
         }) {
        EXPECT_EQ(WebCameraServer::rewriteRelayHead(head), expected) << head;
    }
    // Connection headers go whatever their case and even with a space before the colon. A single
    // new one is placed last, and the body behind the head is kept.
    EXPECT_EQ(WebCameraServer::forcingConnectionClose(
                  "GET / HTTP/1.1\r\nCONNECTION: a\r\nHost: h\r\nconnection : b\r\n\r\nbody"),
              "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\nbody");
    // With two Upgrade headers the first one decides, so h2c in front hides the websocket behind
    // it. A single header is compared without regard to case.
    EXPECT_FALSE(WebCameraServer::isWebSocketUpgrade(
        "GET / HTTP/1.1\r\nUpgrade: h2c\r\nUpgrade: websocket\r\n\r\n"));
    EXPECT_TRUE(
        WebCameraServer::isWebSocketUpgrade("GET / HTTP/1.1\r\nupgrade: WebSocket\r\n\r\n"));

    // Splitting comes before decoding, so the encoded slash ends up inside the value of j. A name
    // without "=" has no value, which differs from an empty one, and the repeated c is kept as a
    // third item.
    const auto line = WebCameraServer::requestLine("GET /a%20b?j=x%2Fy&c&c=2 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->path, "/a b");
    ASSERT_EQ(line->queryItems.size(), 3u);
    EXPECT_EQ(line->queryItems[0].second, "x/y");
    EXPECT_EQ(line->queryItems[1].second, std::nullopt);
    EXPECT_FALSE(WebCameraServer::requestLine("GET\r\n\r\n"));
    EXPECT_FALSE(WebCameraServer::requestLine("GET /%zz HTTP/1.1\r\n\r\n"));
    // The name is matched without regard to case, and the spaces around the value are trimmed.
    EXPECT_EQ(WebCameraServer::headerValue("GET / HTTP/1.1\r\nHOST:  a:1 \r\n\r\n", "host"), "a:1");
    EXPECT_TRUE(WebCameraServer::isValidHostHeader("[fe80::1]:8443"));
    EXPECT_FALSE(WebCameraServer::isValidHostHeader(std::string(256, 'a')));
    EXPECT_FALSE(WebCameraServer::isValidHostHeader("a/b"));
    // The extension is matched in any case, and an unknown one falls back to the generic binary
    // type.
    EXPECT_EQ(WebCameraServer::mimeType("WebManifest"), "application/manifest+json; charset=utf-8");
    EXPECT_EQ(WebCameraServer::mimeType("bin"), "application/octet-stream");
    EXPECT_EQ(WebCameraServer::errorBody("a/b"), "{\"error\":\"a\\/b\"}");
}

TEST(WebCameraServerHelpers, PortAndLimitsFromTheEnvironment) {
    // Absent, empty, non-numeric, containing a space or above 65535, the largest port there is:
    // each falls back to 8443. A leading plus sign is accepted.
    for (const auto& [value, port] :
         std::vector<std::pair<std::optional<std::string>, int>>{{std::nullopt, 8443},
                                                                 {"", 8443},
                                                                 {"9443", 9443},
                                                                 {"+9443", 9443},
                                                                 {"letters", 8443},
                                                                 {"70000", 8443},
                                                                 {"94 43", 8443}}) {
        EXPECT_EQ(WebCameraServer::resolvedDefaultPort(value), port) << value.value_or("none");
    }
    // Turns a map into the lookup function the limits read from. The map is captured by value
    // because the parameter is gone when the returned function is called.
    const auto environment = [](std::map<std::string, std::string> values) {
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    using Limits = WebCameraServer::Limits;
    // The spaces around the 8 are deliberate: the value has to be trimmed before it is parsed.
    const std::map<std::string, std::string> dev{{"LUMETRA_DEV_PAIRING_DUMP", "1"},
                                                 {"LUMETRA_DEV_WEB_RELAYS_PER_HOST", " 8 "}};
    // The override takes effect only when the dump variable is set as well and the flag is false.
    // With the flag true, or with the relay variable alone, the limit stays at 4.
    EXPECT_EQ(Limits::fromEnvironment(environment(dev), false).maxRelaysPerHost, 8);
    EXPECT_EQ(Limits::fromEnvironment(environment(dev), true).maxRelaysPerHost, 4);
    EXPECT_EQ(
        Limits::fromEnvironment(environment({{"LUMETRA_DEV_WEB_RELAYS_PER_HOST", "8"}}), false)
            .maxRelaysPerHost,
        4);
    for (const char* outOfRange : {"0", "65", "x"}) {
        // Starts from the working pair and changes just the number, so a fallback to 4 can only be
        // due to the value. 65 lies one above 64, and 0 would leave no relay at all.
        auto values = dev;
        values["LUMETRA_DEV_WEB_RELAYS_PER_HOST"] = outOfRange;
        EXPECT_EQ(Limits::fromEnvironment(environment(values), false).maxRelaysPerHost, 4);
    }
    EventLog events(200, 0);
    // forApp() reads the same limits and also records an override in the event log, once, so that
    // a raised limit can be seen.
    EXPECT_EQ(Limits::forApp(environment(dev), false, events).maxRelaysPerHost, 8);
    ASSERT_EQ(events.snapshot().size(), 1u);
    EXPECT_EQ(events.snapshot()[0].text, "dev seam: relays per host = 8");
}

}  // namespace
}  // namespace lumetra
