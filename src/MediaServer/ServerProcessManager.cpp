/*
 * Runs and supervises one Janus media server as a state machine on the main queue. start takes the
 * folder's lock, deals with a server left by an earlier run, then adopts a listener on the HTTP
 * port or launches a child; readiness probes lead to running, and a repeating monitor terminates a
 * child that stops answering. Child exits arrive in handleTermination, which restarts within the
 * budget. Probes run on the executor and report back to the main queue, where startupGeneration_
 * and monitorGeneration_ tell stale results from current ones. Both ways of stopping a child end
 * in finishStop.
 */
#include "MediaServer/ServerProcessManager.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace lumetra {

namespace {

void recordEvent(const std::string& text) {
    EventLog::shared().record("server", text);
}

// Signal 0 delivers nothing and just tests the pid. Zero and negative values address process
// groups, hence the check. A process we may not signal counts as absent.
bool processExists(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without an error, so a completely filled buffer is treated as a
    // failure.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

std::string formatSeconds(double seconds) {
    char text[32];
    // %g drops trailing zeros: 20.0 becomes "20" and 0.5 stays "0.5".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// After SIGTERM: polls every 10 ms until the process is gone, sends SIGKILL once the grace period
// has passed and gives it one more second, then posts done (gone or not) exactly once.
TimerHandle awaitExitAfterTerm(const std::shared_ptr<MainQueue>& queue, double grace, pid_t pid,
                               std::function<bool()> alive, std::function<void()> kill,
                               std::function<void()> done) {
    // Shared by all ticks of the timer. The deadline serves twice: with a grace of 3 from time 100
    // it is 103, and when SIGKILL goes out at 103 it becomes 104.
    struct Poll {
        double deadline;
        bool killed = false;
        bool finished = false;
    };
    auto poll = std::make_shared<Poll>(Poll{queue->now() + grace});
    return queue->scheduleRepeating(0.01, [queue, pid, poll, alive = std::move(alive),
                                           kill = std::move(kill), done = std::move(done)] {
        // The timer keeps ticking until its owner cancels the handle, so without this flag done
        // would be posted again.
        if (poll->finished)
            return;
        const bool running = alive();
        if (running && !poll->killed && queue->now() >= poll->deadline) {
            Log::livekit.error("janus pid {} ignored SIGTERM; sending SIGKILL", pid);
            kill();
            poll->killed = true;
            poll->deadline = queue->now() + 1;
            return;
        }
        if (running && (!poll->killed || queue->now() < poll->deadline))
            return;
        poll->finished = true;
        // Posted, not called: the callbacks behind done cancel this very timer, and this way they
        // run after the tick has returned.
        queue->post(done);
    });
}

}  // namespace

std::string_view stateName(ServerProcessManager::State::Kind kind) {
    using Kind = ServerProcessManager::State::Kind;
    switch (kind) {
        case Kind::notFound:
            return "notFound";
        case Kind::running:
            return "running";
        case Kind::failed:
            return "failed";
        case Kind::idle:
            return "idle";
        case Kind::external:
            return "external";
        case Kind::starting:
            return "starting";
        case Kind::stopped:
            break;
    }
    return "stopped";
}

ServerProcessManager::ServerProcessManager(std::shared_ptr<ServerCredentialsStore> credentialsStore,
                                           std::shared_ptr<RotatingLogFile> logFile,
                                           Settings settings, Collaborators collaborators)
    : credentialsStore_(std::move(credentialsStore)),
      logFile_(std::move(logFile)),
      settings_(std::move(settings)),
      collaborators_(std::move(collaborators)) {
    // Comes first among the defaults, since the budget's clock below captures this queue.
    if (!collaborators_.mainQueue)
        collaborators_.mainQueue = MainQueue::sharedPointer();
    if (!collaborators_.launcher) {
        collaborators_.launcher = std::make_shared<PosixServerProcessLauncher>();
    }
    if (!collaborators_.probe) {
        collaborators_.probe = [ports = settings_.ports](const ServerCredentials& credentials) {
            ServerHealthProbe probe{ports.http, ports.admin, nullptr, 0.5};
            return probe.check(credentials);
        };
    }
    if (!collaborators_.executor) {
        // One serial queue, so probes run one after another and away from the main queue. It is
        // made just when no executor was given.
        probeQueue_ = std::make_shared<SerialQueue>("lumetra.server.probe");
        collaborators_.executor = [queue = probeQueue_](std::function<void()> task) {
            queue->async(std::move(task));
        };
    }
    if (!collaborators_.portProbe) {
        collaborators_.portProbe = [](std::uint16_t port) { return portAnswers(port, 200); };
    }
    if (!collaborators_.portFree)
        collaborators_.portFree = &portBindable;
    if (!collaborators_.ownedByOtherInstance) {
        collaborators_.ownedByOtherInstance = &isChildOfOtherLumetraInstance;
    }
    if (!collaborators_.isOurServer) {
        collaborators_.isOurServer = [folder = credentialsStore_->configFolder()](pid_t pid) {
            return isJanusServer(pid, folder);
        };
    }
    // Replaces any clock the settings brought, so that the budget and the timers measure time on
    // the same queue.
    settings_.budget.clock = [queue = collaborators_.mainQueue] { return queue->now(); };
}

ServerProcessManager::~ServerProcessManager() {
    // A child in a session of its own would outlive us: it never does.
    if (process_) {
        // Waits on this thread, because weak_from_this no longer yields an owner here and queued
        // callbacks would do nothing.
        stopAndWait();
    }
    // Closing the descriptor gives up the flock. It comes after the stop, so that another instance
    // cannot take the folder while our child is still being ended.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void ServerProcessManager::setState(State state) {
    // Setting an equal state publishes nothing, so observers hear of real changes.
    if (state == state_)
        return;
    state_ = std::move(state);
    publishChange();
}

std::filesystem::path ServerProcessManager::pidFileURL() const {
    return credentialsStore_->directory() / "janus.pid";
}

std::filesystem::path ServerProcessManager::lockFileURL() const {
    return credentialsStore_->directory() / "janus.lock";
}

// The fixed path comes before those from PATH. With PATH "/a::/b" the list is /usr/bin/janus,
// /a/janus, /b/janus: empty entries are skipped.
std::vector<std::string> ServerProcessManager::defaultSearchPaths() {
    std::vector<std::string> paths{"/usr/bin/janus"};
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            if (!entry.empty())
                paths.push_back(std::string(entry) + "/janus");
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return paths;
}

// Looks at the disk on each call, so a binary installed after a failure is found by the next
// start. The file type matters because X_OK also holds for a folder one may enter.
std::optional<std::string> ServerProcessManager::binaryPath() const {
    for (const auto& path : settings_.searchPaths) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

// Tells whether something accepts TCP connections on the loopback port, waiting at most the
// timeout. The socket is non-blocking so that connect returns at once and poll does the bounded
// waiting.
bool ServerProcessManager::portAnswers(std::uint16_t port, int timeoutMilliseconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answers = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        answers = true;
    } else if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, timeoutMilliseconds) == 1) {
            // A refused connection also wakes poll, so SO_ERROR decides whether the connect
            // succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            answers = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return answers;
}

// Unlike portAnswers this also notices a port that is bound but answers nothing. Just EADDRINUSE
// counts as taken; when the test itself cannot run, the port is reported free and the launch goes
// on.
bool ServerProcessManager::portBindable(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    // Connections of a server that has just ended may linger in TIME_WAIT; without this option
    // they would make its port look taken on a restart.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const bool inUse = !bound && errno == EADDRINUSE;
    ::close(fd);
    return !inUse;
}

namespace {

// A claim on the port among the processes that choose ports this way: an abstract socket
// named after it, held for the life of the process (it goes with the process, leaving no file).
// Another process's server may stop and start again on its ports while it runs.
bool claimPortForThisProcess(std::uint16_t port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "lumetra.loopback-port." + std::to_string(port);
    std::copy(name.begin(), name.end(), address.sun_path + 1);  // sun_path[0] = 0: abstract
    // An abstract name is compared over its full length, so the length covers the leading zero
    // byte and the name but not the rest of sun_path. For port 12345 that is 2 + 1 + 27 = 30.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    // As long as this descriptor is open, a second claim fails in this process too, so a later
    // call of freeLoopbackPorts moves on to other ports.
    return true;  // kept open on purpose
}

}  // namespace

JanusPorts ServerProcessManager::freeLoopbackPorts() {
    // Taken below the kernel's ephemeral range: a port it hands out (to a bind to port 0 or
    // an outgoing connection of any process) could otherwise be taken between this choice and
    // the server's own bind. Held open together, so the three differ.
    std::uint16_t low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned first = 0, last = 0;
        // An unreadable or odd range leaves the value at 32768.
        if (std::fscanf(range, "%u %u", &first, &last) == 2 && first <= 65535)
            low = static_cast<std::uint16_t>(first);
        std::fclose(range);
    }
    constexpr std::uint16_t floor = 10000;  // above the fixed ports and the media range
    // With low at 32768 the span is 22768 and the candidates are 10000 to 32767. With low at 1024
    // there is no room, the span is 0 and port 0 is bound instead.
    const bool belowEphemeral = low > floor + 3;
    const unsigned span = belowEphemeral ? unsigned(low - floor) : 0;
    // A random start makes it unlikely that processes choosing at the same moment walk the same
    // ports.
    unsigned candidate = span > 0 ? std::random_device{}() % span : 0;
    int fds[3] = {-1, -1, -1};
    std::uint16_t found[3] = {};
    const unsigned tries = belowEphemeral ? span : 3;
    // i moves on just after a success, so a slot that failed is tried again with the next
    // candidate. Each candidate gets one try at most, or three tries are made when the kernel
    // chooses.
    for (unsigned tried = 0, i = 0; i < 3 && tried < tries; ++tried) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With no room below the ephemeral range, the kernel chooses.
        const auto port = std::uint16_t(belowEphemeral ? floor + candidate : 0);
        address.sin_port = htons(port);
        // The max keeps the modulo from dividing by zero when the span is 0.
        candidate = (candidate + 1) % std::max(span, 1u);
        fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = sizeof address;
        // The claim comes last because it lasts for the life of the process: a port that cannot be
        // bound must not be claimed. getsockname fills in the port the kernel chose for port 0.
        if (fds[i] >= 0 &&
            ::bind(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            (port == 0 || claimPortForThisProcess(port))) {
            found[i] = ntohs(address.sin_port);
            ++i;
        } else if (fds[i] >= 0) {
            ::close(fds[i]);
            fds[i] = -1;
        }
    }
    // These sockets were bound but never listened or connected, so closing them leaves nothing
    // behind that would hinder the server's own bind.
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    return JanusPorts{found[0], found[1], found[2]};
}

// Our server is known by its executable's name and by "-F" followed by this folder, as launch
// passes it. The folder is compared as text, so both places must spell it alike.
bool ServerProcessManager::isJanusServer(pid_t pid, const std::filesystem::path& folder) {
    const auto exe = readLink("/proc/" + std::to_string(pid) + "/exe");
    if (!exe || std::filesystem::path(*exe).filename() != "janus")
        return false;
    const auto cmdline = readTextFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!cmdline)
        return false;
    std::vector<std::string> arguments;
    // The kernel separates the arguments with zero bytes: "janus\0-F\0/x\0" splits into janus, -F
    // and /x. The loop condition keeps the final zero from adding an empty argument.
    std::size_t start = 0;
    while (start < cmdline->size()) {
        auto end = cmdline->find('\0', start);
        if (end == std::string::npos)
            end = cmdline->size();
        arguments.push_back(cmdline->substr(start, end - start));
        start = end + 1;
    }
    // Written as i + 1 < size so that an empty list does not wrap around and the last argument is
    // not read past.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-F" && arguments[i + 1] == folder.string())
            return true;
    }
    return false;
}

bool ServerProcessManager::isChildOfOtherLumetraInstance(pid_t pid) {
    const auto stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return false;
    // The process name stands in parentheses and may itself contain spaces or ")", so the last one
    // is sought. "77 (a) b) S 41 1" gives the parent 41.
    const auto paren = stat->rfind(')');
    if (paren == std::string::npos)
        return false;
    // ") S PPID ..."
    const std::string_view rest = std::string_view(*stat).substr(paren + 1);
    const auto first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return false;
    const auto ppidStart = rest.find(' ', first);
    if (ppidStart == std::string_view::npos)
        return false;
    pid_t ppid = 0;
    const auto digits = rest.substr(ppidStart + 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), ppid).ec != std::errc()) {
        return false;
    }
    // A parent of 1 means an orphan taken over by init, and our own pid means our own child;
    // neither belongs to another instance.
    if (ppid <= 1 || ppid == ::getpid() || !processExists(ppid))
        return false;
    const auto parentExe = readLink("/proc/" + std::to_string(ppid) + "/exe");
    const auto ownExe = readLink("/proc/self/exe");
    // File names are compared, not whole paths, so a copy of the application installed elsewhere
    // counts as an instance too.
    return parentExe && ownExe &&
           std::filesystem::path(*parentExe).filename() ==
               std::filesystem::path(*ownExe).filename();
}

// Holds an exclusive flock on a file in the data folder. A held lock is kept across stops and
// starts until the destructor, and the kernel drops it if the process dies; the file itself stays.
bool ServerProcessManager::takeInstanceLock() {
    if (lockFd_ >= 0)
        return true;
    const auto path = lockFileURL();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // O_CLOEXEC matters here: a child that inherited the descriptor would keep the lock after this
    // process has gone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;  // an unwritable folder fails later, with its own words
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

// Cancelling the timers does not recall a probe already under way; raising both generations makes
// its result be ignored. Waiters for the startup are called because it will not finish. killTask_
// is left to the callers.
void ServerProcessManager::cancelBackgroundTasks() {
    restartTask_.cancel();
    startupTask_.cancel();
    monitorTask_.cancel();
    ++startupGeneration_;
    ++monitorGeneration_;
    startupInFlight_ = false;
    notifyWaiters(startupWaiters_);
}

void ServerProcessManager::notifyWaiters(std::vector<std::function<void()>>& waiters) {
    // The list is emptied before the calls, so a waiter may register new ones or get here again
    // without disturbing the loop or being called twice.
    auto taken = std::exchange(waiters, {});
    for (auto& waiter : taken) {
        if (waiter)
            waiter();
    }
}

// Does nothing while a child exists or a stop is under way. A call gives the restart budget
// afresh, which is how a retry works after the budget ran out.
void ServerProcessManager::start() {
    if (process_ || stopInFlight_)
        return;
    cancelBackgroundTasks();
    stopping_ = false;
    shutdownRequested_ = false;
    terminationNote_.reset();
    settings_.budget.reset();

    // A second copy on this data folder gives way before touching ports or the pid file.
    if (!takeInstanceLock()) {
        Log::livekit.error("janus lock {} is held by another running Lumetra",
                           lockFileURL().string());
        setState(State::failed(std::string(alreadyRunning)));
        if (onAnotherInstanceRunning)
            onAnotherInstanceRunning();
        return;
    }
    // The pid file first: a server an earlier run left (killed, out of memory) holds its ports,
    // and whatever else that run let it inherit, whether or not they are this launch's.
    pid_t pid = 0;
    switch (inspectPidFile(pid)) {
        case PidFileOwner::previousRun: {
            setState(State::starting());
            // Marks the reaping as part of the startup, so restartForNetworkChange waits for its
            // outcome.
            startupInFlight_ = true;
            const auto generation = startupGeneration_;
            reapAsync(pid, [weak = weak_from_this(), generation] {
                auto self = weak.lock();
                // A stop or another start meanwhile has raised the generation, and this
                // continuation must then not launch.
                if (!self || self->startupGeneration_ != generation || self->stopping_)
                    return;
                // Cleared before continueStart, because a successful launch sets it again in
                // awaitReadiness. If it is still false afterwards, the start has failed and the
                // waiters are told here.
                self->startupInFlight_ = false;
                self->continueStart();
                if (!self->startupInFlight_)
                    self->notifyWaiters(self->startupWaiters_);
            });
            return;
        }
        case PidFileOwner::otherInstance:
            Log::livekit.error("janus pid {} belongs to another running Lumetra; not reaping", pid);
            setState(State::failed(std::string(alreadyRunning)));
            if (onAnotherInstanceRunning)
                onAnotherInstanceRunning();
            return;
        case PidFileOwner::none:
            // Something already listens on the HTTP port, so a child could not bind it; the
            // listener is probed and perhaps adopted instead.
            if (collaborators_.portProbe(settings_.ports.http)) {
                adoptExistingListener();
            } else {
                continueStart();
            }
            return;
    }
}

// The steps before a launch, in order: front, binary, configuration. Each failure sets a state
// saying why and returns with no startup in flight.
void ServerProcessManager::continueStart() {
    if (process_)
        return;
    if (collaborators_.ensureFrontListening) {
        if (const auto failure = collaborators_.ensureFrontListening()) {
            Log::livekit.error("janus not launched: {}", *failure);
            setState(State::failed(*failure));
            return;
        }
    }
    const auto path = binaryPath();
    if (!path) {
        setState(State::notFound(std::string(notFoundHint)));
        Log::livekit.error("janus binary not found on search paths");
        return;
    }
    const auto prepared =
        credentialsStore_->prepare(rtcInterfaceProvider ? rtcInterfaceProvider() : std::nullopt);
    if (prepared.configWriteError) {
        setState(State::failed("could not write server config: " + *prepared.configWriteError));
        return;
    }
    recordRenderedPin();
    std::error_code error;
    if (!std::filesystem::exists(credentialsStore_->configFile(), error)) {
        const auto missing = credentialsStore_->configFile().string();
        setState(State::failed("server config missing at " + missing));
        Log::livekit.error("janus config missing at {}", missing);
        return;
    }
    launch(*path);
}

void ServerProcessManager::recordRenderedPin() {
    hasRenderedConfig_ = true;
    const auto& last = credentialsStore_->lastRTCInterface();
    const auto onDisk = credentialsStore_->pinnedInterfaceOnDisk();
    // The pin counts just when the file on disk carries the interface last asked for. Asked "eth0"
    // with "eth0" on disk gives eth0; any other name on disk, or none, gives no pin.
    renderedPinnedInterface_ = last && onDisk == last ? last : std::nullopt;
}

// Also called by the restart timer, which skips continueStart and so reuses the configuration
// already on disk. That is why the ports are tested here.
void ServerProcessManager::launch(const std::string& path) {
    // A taken admin or WebSocket port would leave Janus running without that API.
    for (const auto port : {settings_.ports.admin, settings_.ports.websocket}) {
        if (!collaborators_.portFree(port)) {
            const auto reason =
                portInUseText(port, settings_.ports.admin, settings_.ports.websocket);
            Log::livekit.error("janus not launched: {}", reason);
            setState(State::failed(reason));
            return;
        }
    }
    setState(State::starting());
    const auto folder = credentialsStore_->configFolder();
    // A new tail for each launch, so the exit cause does not quote output of an earlier child.
    outputTail_ = std::make_shared<ServerOutputTail>(20);
    // The exit handler is built before the pid is known, so it reads the pid through this shared
    // cell. The handler's task runs on the main queue, after this method has filled the cell.
    auto launchedPid = std::make_shared<pid_t>(0);
    ServerProcessLauncher::Handlers handlers;
    // Called from two reader threads at once and possibly after the manager is gone, so it
    // captures the tail and the log instead of this.
    handlers.onOutput = [tail = outputTail_, log = logFile_](std::span<const std::uint8_t> bytes) {
        tail->append(bytes);
        if (log)
            log->appendLines(bytes);
    };
    handlers.onExit = [weak = weak_from_this(), queue = collaborators_.mainQueue, launchedPid](
                          int status, bool signaled) {
        queue->post([weak, launchedPid, status, signaled] {
            if (auto self = weak.lock())
                self->handleTermination(*launchedPid, status, signaled);
        });
    };
    auto launched = collaborators_.launcher->launch(
        path, {"-F", folder.string(), "-C", (folder / "janus.jcfg").string()}, std::move(handlers));
    if (!launched) {
        setState(State::failed(launched.error()));
        Log::livekit.error("janus failed to launch: {}", launched.error());
        return;
    }
    process_ = *launched;
    const pid_t pid = process_->pid();
    *launchedPid = pid;
    // Written straight after the launch, so that if this process dies the next start finds the
    // child and reaps it.
    writePidFile(pid);
    settings_.budget.noteLaunch();
    Log::livekit.info("janus launched, pid {}; waiting for readiness", pid);
    recordEvent("janus started (pid " + std::to_string(pid) + ")");
    awaitReadiness(pid);
}

// prepare renders the configuration again, so it gets the interface already in use; passing none
// would rewrite the running server's file without its pin.
ServerCredentials ServerProcessManager::probeCredentials() {
    auto interface = credentialsStore_->lastRTCInterface();
    if (!interface)
        interface = credentialsStore_->pinnedInterfaceOnDisk();
    return credentialsStore_->prepare(interface).credentials;
}

// The credentials are fetched here on the caller's thread, as the store is not for other threads.
// The completion runs on the main queue and just while the manager lives, which is why callers may
// capture a bare this.
void ServerProcessManager::runProbe(std::function<void(ServerProbeResult)> completion) {
    collaborators_.executor([probe = collaborators_.probe, credentials = probeCredentials(),
                             queue = collaborators_.mainQueue, weak = weak_from_this(),
                             completion = std::move(completion)]() mutable {
        auto result = probe(credentials);
        queue->post([weak, completion = std::move(completion), result = std::move(result)] {
            if (auto strong = weak.lock())
                completion(result);
        });
    });
}

void ServerProcessManager::awaitReadiness(pid_t pid) {
    // A new generation makes results of an earlier startup's probes stale.
    const auto generation = ++startupGeneration_;
    startupInFlight_ = true;
    readinessStep(pid, {}, collaborators_.mainQueue->now() + settings_.readinessTimeout,
                  generation);
}

void ServerProcessManager::readinessStep(pid_t pid, ServerCredentials, double deadline,
                                         std::uint64_t generation) {
    runProbe([this, pid, deadline, generation](ServerProbeResult result) {
        if (generation != startupGeneration_)
            return;
        // The child may have exited, been replaced or changed state while the probe ran.
        if (!process_ || process_->pid() != pid || state_.kind != State::Kind::starting)
            return;
        if (result.kind == ServerProbeResult::Kind::healthy) {
            startupInFlight_ = false;
            setState(State::running(pid));
            Log::livekit.info("janus ready, pid {}", pid);
            recordEvent("janus ready (pid " + std::to_string(pid) + ")");
            startChildMonitor(pid);
            if (onReady)
                onReady();
            notifyWaiters(startupWaiters_);
            return;
        }
        // The floor of one millisecond keeps an interval of zero from spinning the queue.
        const double interval = std::max(settings_.readinessPollInterval, 0.001);
        // Another probe is planned just if it starts before the deadline. With deadline 110 and
        // interval 0.5, a failure at 109.4 leads to one more at 109.9, while one at 109.5 ends the
        // wait.
        if (collaborators_.mainQueue->now() + interval < deadline) {
            startupTask_ = collaborators_.mainQueue->scheduleOnce(
                interval, [weak = weak_from_this(), pid, deadline, generation] {
                    if (auto self = weak.lock())
                        self->readinessStep(pid, {}, deadline, generation);
                });
            return;
        }
        startupInFlight_ = false;
        Log::livekit.error("janus pid {} did not become ready within {:f} s; terminating", pid,
                           settings_.readinessTimeout);
        // The state stays starting until the child's exit arrives. That exit then counts as
        // unexpected and goes through the restart budget.
        terminateUnanswering(
            pid, "did not become ready within " + formatSeconds(settings_.readinessTimeout) + " s");
        notifyWaiters(startupWaiters_);
    });
}

// Sets no state itself: handleTermination does so when the exit arrives, putting the note before
// the exit summary, and it cancels killTask_. The timer holds its own reference to the process.
void ServerProcessManager::terminateUnanswering(pid_t pid, const std::string& note) {
    if (!process_ || process_->pid() != pid)
        return;
    terminationNote_ = note;
    auto process = process_;
    process->terminate();
    // A stopped (hung) process ignores SIGTERM and would hold this state for good.
    killTask_ = collaborators_.mainQueue->scheduleOnce(settings_.stopGracePeriod, [process, pid] {
        if (process->isRunning()) {
            Log::livekit.error("janus pid {} ignored SIGTERM; sending SIGKILL", pid);
            process->kill();
        }
    });
}

void ServerProcessManager::startChildMonitor(pid_t pid) {
    childFailures_ = 0;
    const auto generation = ++monitorGeneration_;
    // Belongs to this monitor alone; a tick that finds a probe still running is skipped, so slow
    // probes do not pile up.
    auto inFlight = std::make_shared<bool>(false);
    monitorTask_ = collaborators_.mainQueue->scheduleRepeating(
        std::max(settings_.externalReprobeInterval, 0.001),
        [weak = weak_from_this(), pid, generation, inFlight] {
            auto self = weak.lock();
            if (!self || *inFlight || self->state_ != State::running(pid))
                return;
            *inFlight = true;
            self->runProbe([self = self.get(), pid, generation,
                            inFlight](ServerProbeResult result) {
                *inFlight = false;
                if (generation != self->monitorGeneration_ || self->state_ != State::running(pid)) {
                    return;
                }
                if (result.kind == ServerProbeResult::Kind::healthy) {
                    self->childFailures_ = 0;
                    return;
                }
                // Failures count just in a row, since a healthy answer sets them back to 0. With a
                // threshold of 3, fail, fail, healthy, fail leaves the count at 1.
                if (++self->childFailures_ < self->settings_.externalFailureThreshold)
                    return;
                // Raised so that no later result of this monitor terminates the child a second
                // time.
                ++self->monitorGeneration_;
                self->monitorTask_.cancel();
                Log::livekit.error("janus pid {} stopped answering health checks; terminating",
                                   pid);
                self->terminateUnanswering(pid, "stopped answering health checks");
            });
        });
}

// Runs on the main queue for each child's exit. An exit that finishStop has already dealt with is
// swallowed once through handledStops_, and one of a child that is no longer current is ignored.
void ServerProcessManager::handleTermination(pid_t pid, int status, bool signaled) {
    if (handledStops_.erase(pid) > 0)
        return;
    if (!process_ || process_->pid() != pid)
        return;
    startupTask_.cancel();
    monitorTask_.cancel();
    killTask_.cancel();
    ++startupGeneration_;
    ++monitorGeneration_;
    startupInFlight_ = false;
    process_.reset();
    removePidFile();

    // The exit got here before the stop's polling noticed it. finishStop then finds no current
    // process and just calls the stop waiters.
    if (stopping_) {
        setState(State::stopped());
        Log::livekit.info("janus stopped");
        recordEvent("janus stopped");
        notifyWaiters(startupWaiters_);
        return;
    }
    lastExit_ = ServerExitCause{status, signaled, outputTail_->snapshot()};
    const auto summary =
        lastExit_->summary(settings_.ports.http, settings_.ports.admin, settings_.ports.websocket);
    // A child we ended ourselves reads like "stopped answering health checks; " followed by the
    // summary; another exit shows the summary alone.
    const auto reason = terminationNote_ ? *terminationNote_ + "; " + summary : summary;
    terminationNote_.reset();
    setState(State::failed(reason));
    Log::livekit.error("janus exited unexpectedly: {}", reason);
    recordEvent("janus exited (pid " + std::to_string(pid) + "): " + summary);

    ++restartCount_;
    // The budget decides between a delayed restart and giving up. Either way the state stays
    // failed for now, and after giving up it takes a new start to launch again.
    const auto decision = settings_.budget.noteExit();
    if (decision.giveUp) {
        Log::livekit.error("janus restart budget exhausted after {} attempts",
                           settings_.budget.maxRestarts);
    } else {
        restartTask_ =
            collaborators_.mainQueue->scheduleOnce(decision.delay, [weak = weak_from_this()] {
                auto self = weak.lock();
                // A stop or a launch during the delay makes this restart pointless. If the binary
                // has vanished, nothing happens and the failed state remains.
                if (!self || self->stopping_ || self->process_)
                    return;
                if (auto path = self->binaryPath())
                    self->launch(*path);
            });
    }
    notifyWaiters(startupWaiters_);
}

// Stops without blocking: after SIGTERM a timer polls for the exit and finishStop concludes.
// Callers tell from stopInFlight_ whether there is something to wait for. An adopted external
// server has no process_, so it is left running.
void ServerProcessManager::beginStop() {
    stopping_ = true;
    cancelBackgroundTasks();
    killTask_.cancel();
    // An earlier call is already polling; a second poll would finish the same stop twice.
    if (stopInFlight_)
        return;
    if (!process_) {
        if (state_.kind != State::Kind::idle)
            setState(State::stopped());
        notifyWaiters(stopWaiters_);
        return;
    }
    auto process = process_;
    const pid_t pid = process->pid();
    process->terminate();
    stopInFlight_ = true;
    stopTask_ = awaitExitAfterTerm(
        collaborators_.mainQueue, settings_.stopGracePeriod, pid,
        [process] { return process->isRunning(); }, [process] { process->kill(); },
        [weak = weak_from_this(), process] {
            if (auto self = weak.lock())
                self->finishStop(process);
        });
}

void ServerProcessManager::finishStop(const std::shared_ptr<ServerChildProcess>& process) {
    stopTask_.cancel();
    stopInFlight_ = false;
    // Differs when handleTermination has already cleared process_.
    if (process == process_) {
        // The process is kept, so start refuses to launch beside it. When its exit does arrive,
        // handleTermination clears it.
        if (process->isRunning()) {
            Log::livekit.error("janus pid {} survived SIGKILL wait", process->pid());
        } else {
            removePidFile();
            process_.reset();
            // finishStop saw the exit by polling, and the exit handler's task is still to come;
            // the entry keeps it from being taken for a crash.
            handledStops_.insert(process->pid());
            setState(State::stopped());
            Log::livekit.info("janus stopped");
            recordEvent("janus stopped");
        }
    }
    notifyWaiters(stopWaiters_);
}

// The blocking stop, for when the main queue will not run again. It sleeps on the steady clock
// because the queue's timers cannot fire while this thread waits.
void ServerProcessManager::stopAndWait() {
    shutdownRequested_ = true;
    stopping_ = true;
    cancelBackgroundTasks();
    killTask_.cancel();
    if (!process_) {
        if (state_.kind != State::Kind::idle)
            setState(State::stopped());
        return;
    }
    auto process = process_;
    process->terminate();
    using Clock = std::chrono::steady_clock;
    auto waitUntil = [&process](Clock::time_point deadline) {
        while (process->isRunning() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    waitUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(settings_.stopGracePeriod)));
    if (process->isRunning()) {
        Log::livekit.error("janus pid {} ignored SIGTERM; sending SIGKILL", process->pid());
        process->kill();
        waitUntil(Clock::now() + std::chrono::seconds(1));
    }
    // Also cancels the polling timer of a beginStop that was under way.
    finishStop(process);
}

void ServerProcessManager::shutdown(std::function<void()> done) {
    // Set before the stop, so that a network restart waiting for the same stop ends instead of
    // starting the server again.
    shutdownRequested_ = true;
    beginStop();
    if (stopInFlight_) {
        stopWaiters_.push_back(std::move(done));
    } else if (done) {
        done();
    }
}

// Applies to a child of ours that is starting or running; otherwise done is called at once. It is
// called after the new server is ready or its start has failed.
void ServerProcessManager::restartForNetworkChange(std::function<void()> done) {
    const bool active = state_.kind == State::Kind::running || state_.kind == State::Kind::starting;
    if (!process_ || !active) {
        if (done)
            done();
        return;
    }
    Log::livekit.info("janus: restarting for LAN address change");
    recordEvent("restarting janus for network change");
    auto afterStop = [weak = weak_from_this(), done = std::move(done)]() mutable {
        auto self = weak.lock();
        // Checked before start, which would clear the shutdown request.
        if (!self || self->shutdownRequested_) {
            if (done)
                done();
            return;
        }
        self->start();
        // Still false when start has failed at once or was refused; then there is nothing to wait
        // for.
        if (self->startupInFlight_) {
            self->startupWaiters_.push_back(std::move(done));
        } else if (done) {
            done();
        }
    };
    beginStop();
    if (stopInFlight_) {
        stopWaiters_.push_back(std::move(afterStop));
    } else {
        afterStop();
    }
}

void ServerProcessManager::retryAfterFailure() {
    if (state_.kind != State::Kind::failed || process_)
        return;
    Log::livekit.info("janus: operator requested retry after failure");
    start();
}

std::string ServerProcessManager::diagnosticsSummary() const {
    std::string text;
    switch (state_.kind) {
        case State::Kind::notFound:
            text = "binary not found";
            break;
        case State::Kind::running:
            text = "running (managed, pid " + std::to_string(state_.pid) + ")";
            break;
        case State::Kind::failed:
            text = "failed: " + state_.text;
            break;
        case State::Kind::idle:
            text = "not started";
            break;
        case State::Kind::external:
            text = "external (verified janus on port " + std::to_string(settings_.ports.http) + ")";
            break;
        case State::Kind::starting:
            text = "starting";
            break;
        case State::Kind::stopped:
            text = "stopped";
            break;
    }
    // lastExit_ outlives a successful restart, so a running server still shows how the previous
    // one ended.
    if (lastExit_) {
        text += "  \u00B7  last exit: " + lastExit_->summary(settings_.ports.http,
                                                             settings_.ports.admin,
                                                             settings_.ports.websocket);
    }
    return text;
}

// Decides who owns the pid in the file and sets pid when a live process is found. The file is
// removed when the answer is none and kept for another instance, whose file it is.
ServerProcessManager::PidFileOwner ServerProcessManager::inspectPidFile(pid_t& pid) {
    const auto text = readTextFile(pidFileURL());
    std::string_view digits;
    std::string trimmed;
    if (text) {
        // from_chars takes neither leading blanks nor "+", so both are cut off first: " +4242\n"
        // is read as 4242.
        trimmed = *text;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
            trimmed.pop_back();
        }
        const auto first = trimmed.find_first_not_of(" \t\r\n");
        trimmed = first == std::string::npos ? std::string() : trimmed.substr(first);
        digits = trimmed;
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
    }
    std::int32_t parsed = 0;
    // Two conditions are needed: "42x" fails because the text is not used up, and "99999999999" is
    // used up but reports an overflow.
    const bool valid =
        !digits.empty() &&
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed).ptr ==
            digits.data() + digits.size() &&
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed).ec == std::errc();
    if (valid && parsed > 1 && (!process_ || process_->pid() != parsed) && processExists(parsed)) {
        pid = parsed;
        // Asked first, because a server of another running instance on this folder would also pass
        // isOurServer and be reaped.
        if (collaborators_.ownedByOtherInstance(parsed))
            return PidFileOwner::otherInstance;
        if (collaborators_.isOurServer(parsed))
            return PidFileOwner::previousRun;
    }
    // A reused pid, or another Janus of the user: left alone, and the port goes to adoption.
    removePidFile();
    return PidFileOwner::none;
}

// The process is not our child and cannot be waited for, so its pid is polled instead. The timer
// sits in startupTask_, so a stop cancels the reaping, and the pid file stays for the next start
// to find.
void ServerProcessManager::reapAsync(pid_t pid, std::function<void()> done) {
    Log::livekit.info("janus: reaping previous-run server pid {}", pid);
    ::kill(pid, SIGTERM);
    startupTask_ = awaitExitAfterTerm(
        collaborators_.mainQueue, settings_.stopGracePeriod, pid,
        [pid] { return processExists(pid); }, [pid] { ::kill(pid, SIGKILL); },
        [weak = weak_from_this(), done = std::move(done)] {
            auto self = weak.lock();
            if (!self)
                return;
            self->startupTask_.cancel();
            self->removePidFile();
            done();
        });
}

// Probes the listener once, with no retry, and goes to external or failed. No process_ is set, so
// later stops send it no signal.
void ServerProcessManager::adoptExistingListener() {
    setState(State::starting());
    externalFailures_ = 0;
    const auto port = settings_.ports.http;
    Log::livekit.info("janus: port {} already answers; probing before adopting", port);
    const auto generation = ++startupGeneration_;
    startupInFlight_ = true;
    runProbe([this, generation, port](ServerProbeResult result) {
        // A stop or a new start during the probe has moved on, and adopting now would overwrite
        // its state.
        if (generation != startupGeneration_ || stopping_ || state_.kind != State::Kind::starting) {
            return;
        }
        startupInFlight_ = false;
        if (auto reason = ServerHealthProbe::failureReason(result, port)) {
            Log::livekit.error("janus: listener on port {} not adopted: {}", port, *reason);
            setState(State::failed(*reason));
        } else {
            Log::livekit.info("janus: adopted verified external server on port {}", port);
            setState(State::external());
            recordEvent("adopted external janus on port " + std::to_string(port));
            startExternalMonitor();
            if (onReady)
                onReady();
        }
        notifyWaiters(startupWaiters_);
    });
}

void ServerProcessManager::startExternalMonitor() {
    const auto generation = ++monitorGeneration_;
    monitorTask_ = collaborators_.mainQueue->scheduleRepeating(
        std::max(settings_.externalReprobeInterval, 0.001), [weak = weak_from_this(), generation] {
            auto self = weak.lock();
            if (!self || generation != self->monitorGeneration_)
                return;
            self->reprobeExternalOnce();
        });
}

void ServerProcessManager::reprobeExternalOnce() {
    if (state_.kind != State::Kind::external)
        return;
    // Remembered so that the result is dropped if monitoring ended or began anew meanwhile.
    const auto generation = monitorGeneration_;
    runProbe([this, generation](ServerProbeResult result) {
        if (generation != monitorGeneration_ || state_.kind != State::Kind::external)
            return;
        if (result.kind == ServerProbeResult::Kind::healthy) {
            externalFailures_ = 0;
            return;
        }
        if (++externalFailures_ < settings_.externalFailureThreshold)
            return;
        // Ends the monitoring at the first verdict; the server is looked at again when start runs.
        ++monitorGeneration_;
        monitorTask_.cancel();
        const auto port = settings_.ports.http;
        // A rejected key gets the probe's own text, and the dereference relies on failureReason
        // giving one for that kind.
        const std::string reason = result.kind == ServerProbeResult::Kind::keyRejected
                                       ? *ServerHealthProbe::failureReason(result, port)
                                       : "The external Janus server on port " +
                                             std::to_string(port) +
                                             " stopped answering \u2014 restart it, then Retry";
        Log::livekit.error("janus: external server failed re-probe: {}", reason);
        setState(State::failed(reason));
    });
}

// Written atomically, so a reader does not meet half a number. A failure is ignored; the server
// then runs without a pid file.
void ServerProcessManager::writePidFile(pid_t pid) {
    (void)writeFileAtomically(pidFileURL(), std::to_string(pid) + "\n");
}

void ServerProcessManager::removePidFile() {
    std::error_code error;
    // A missing file is no error here, so callers need not know whether one was written.
    std::filesystem::remove(pidFileURL(), error);
}

}  // namespace lumetra
