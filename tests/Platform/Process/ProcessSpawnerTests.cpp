// What a started program inherits: its standard descriptors only, whichever way it was started,
// and none of the sockets the network layer opens.
#include "MediaServer/ServerChildProcess.h"
#include "Platform/Net/TCPClientConnection.h"
#include "Platform/Net/TCPListener.h"
#include "Platform/Net/UDPReceiveSocket.h"
#include "Platform/Process/ProcessSpawner.h"
#include "TestSupport/RawSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Takes a pid as text or "self". If the folder can't be opened the error code keeps the iterator
// from throwing, and the set comes back empty. For "self" the set also holds the descriptor the
// listing itself has open.
std::set<int> descriptorsOf(const std::string& process) {
    std::set<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + process + "/fd", error)) {
        found.insert(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// The descriptors of a started sleep once it sleeps: until its exec the process is a copy of
// this one, and until its first sleep the loader may hold a library open.
std::set<int> descriptorsOnceAsleep(pid_t pid) {
    // Ten seconds bound the polling, well within the thirty the child sleeps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto process = "/proc/" + std::to_string(pid);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        std::ifstream wchan(process + "/wchan");
        std::string waiting;
        wchan >> waiting;
        // Both signs are needed: the exe link shows that the exec has happened, and wchan, the
        // kernel function the process waits in, that the loader is done. The path is made
        // canonical because /bin may itself be a link, while exe names the resolved file.
        if (fs::read_symlink(process + "/exe", error) == fs::canonical("/bin/sleep") &&
            waiting.find("nanosleep") != std::string::npos) {
            return descriptorsOf(std::to_string(pid));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The empty set returned after this can't equal the expected 0, 1, 2, so the caller's
    // comparison fails as well.
    ADD_FAILURE() << "pid " << pid << " never slept";
    return {};
}

// An inheritable listener, as a library that opens sockets its own way leaves it.
struct InheritableListener {
    // Opened without SOCK_CLOEXEC, which is what makes it inheritable. As a member initialiser it
    // runs before the constructor body, which binds it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    InheritableListener() {
        // The port stays zero, so the kernel picks a free one and parallel runs don't collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
    }
    ~InheritableListener() { ::close(fd); }
};

TEST(ProcessSpawner, TheChildKeepsOnlyItsStandardDescriptors) {
    InheritableListener listener;
    // Shows that the socket was opened, and that its number lies outside 0 to 2; inside that range
    // a leaked listener would look like a standard descriptor.
    ASSERT_GE(listener.fd, 3);
    // pipe sets no close-on-exec flag either, so both ends are further descriptors the child must
    // not keep under their own numbers.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    // Plain, with its output on a pipe, and the media server's launcher.
    ProcessSpawner::Options onPipe;
    onPipe.standardOutput = pipeEnds[1];
    onPipe.standardError = pipeEnds[1];
    onPipe.newSession = true;
    // And by the fork that the parent's death ends.
    auto dying = onPipe;
    dying.dieWithParent = true;
    // The empty optional stands for the call without an options argument, so the default way of
    // starting is tried too.
    for (const auto& options : {std::optional<ProcessSpawner::Options>(), std::optional(onPipe),
                                std::optional(dying)}) {
        auto pid = options ? ProcessSpawner::spawn("/bin/sleep", {"30"}, *options)
                           : ProcessSpawner::spawn("/bin/sleep", {"30"});
        ASSERT_TRUE(pid);
        EXPECT_EQ(descriptorsOnceAsleep(*pid), (std::set<int>{0, 1, 2}))
            << (options ? "on a pipe" : "plain");
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    // The launcher is given no pipe or options here, and it has to meet the same rule while the
    // inheritable listener is still open.
    PosixServerProcessLauncher launcher;
    std::atomic<bool> exited = false;
    auto launched = launcher.launch("/bin/sleep", {"30"}, {{}, [&](int, bool) { exited = true; }});
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(descriptorsOnceAsleep((*launched)->pid()), (std::set<int>{0, 1, 2}));
    (*launched)->kill();
    // The exit is learnt through the handler and not by waitpid as above, so the test polls the
    // flag it sets.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(exited);
}

// Reads fdinfo as pairs of a key and a value. The flags are octal, hence the base 8: on x86,
// 02000002 is O_RDWR with O_CLOEXEC. A descriptor that is no longer open gives no pairs and so
// false.
bool closeOnExec(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (info >> key >> value) {
        if (key == "flags:") {
            return (std::stoul(value, nullptr, 8) & O_CLOEXEC) != 0;
        }
    }
    return false;
}

std::set<int> openSockets() {
    std::set<int> sockets;
    // The listing's own descriptor is closed by now, so its link can't be read and the error check
    // drops it. A socket's link reads like socket:[12345], which tells it from files and pipes.
    for (const int fd : descriptorsOf("self")) {
        std::error_code error;
        const auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        if (!error && target.string().starts_with("socket:")) {
            sockets.insert(fd);
        }
    }
    return sockets;
}

// A program started some other way (a desktop helper through the toolkit) inherits none of
// them either: listeners, accepted and outgoing connections, datagram sockets.
TEST(CloseOnExecSockets, EverySocketTheNetworkLayerOpensClosesOnExec) {
    // Sockets the process already had are left out, as the network layer need not have opened
    // them.
    const auto before = openSockets();
    IOQueue queue("lumetra.test.cloexec");
    std::shared_ptr<TCPServerConnection> accepted;
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    {
        auto tcp = TCPListener::make(queue, ListenScope::loopback, 0);
        ASSERT_TRUE(tcp);
        (*tcp)->setConnectionHandler([&](std::shared_ptr<TCPServerConnection> connection) {
            // The handlers and the waiting test thread share accepted and ready, so both sides
            // take the lock. Storing the pointer keeps the connection for the count and for the
            // cancel at the end.
            std::lock_guard guard(lock);
            accepted = std::move(connection);
            changed.notify_all();
        });
        (*tcp)->start();
        auto udp = UDPReceiveSocket::make(queue, ListenScope::allInterfaces, 0);
        ASSERT_TRUE(udp);
        auto client =
            TCPClientConnection::make(queue, {"127.0.0.1", (*tcp)->port()}, ConnectionParameters{});
        client->setStateHandler([&](ClientConnection::State state, const std::string&) {
            std::lock_guard guard(lock);
            // Once set, ready stays set, so a later change of state can't undo what the wait is
            // looking for.
            ready = ready || state == ClientConnection::State::ready;
            changed.notify_all();
        });
        client->start();
        {
            std::unique_lock guard(lock);
            // Both ends are awaited, because the outgoing side can be ready before the listener
            // has handed over the accepted one, and the count would then be one short.
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10),
                                         [&] { return ready && accepted; }));
        }
        std::set<int> opened;
        for (const int fd : openSockets()) {
            if (!before.contains(fd)) {
                opened.insert(fd);
                EXPECT_TRUE(closeOnExec(fd)) << "socket descriptor " << fd;
            }
        }
        // Listener, accepted, outgoing, datagram.
        EXPECT_GE(opened.size(), 4u);
        // Cancelling comes after the count, since the sockets must be open while they are
        // examined. The queue is drained last, inside the scope that still owns the listener, the
        // client and the datagram socket.
        client->cancel();
        accepted->cancel();
        (*tcp)->cancel();
        (*udp)->cancel();
        queue.drain();
    }
}

}  // namespace
}  // namespace lumetra
