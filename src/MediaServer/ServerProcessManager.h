#pragma once

#include "Diagnostics/RotatingLogFile.h"
#include "MediaServer/ServerChildProcess.h"
#include "MediaServer/ServerCredentialsStore.h"
#include "MediaServer/ServerSupervision.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace lumetra {

// Supervises the local media server (Janus): finds it, renders its folder, launches it with its
// output captured, waits until a verified probe answers, restarts it within a budget, re-probes
// it while it runs, adopts a verified one started by someone else, reaps one an earlier run
// left, and stops it. Main thread; the probes run on a worker queue. Made with make_shared.
class ServerProcessManager : public ObservableObject,
                             public std::enable_shared_from_this<ServerProcessManager> {
public:
    struct State {
        enum class Kind { notFound, running, failed, idle, external, starting, stopped };
        Kind kind = Kind::idle;
        std::string text;  // the hint of notFound, the reason of failed
        pid_t pid = 0;     // of running

        static State notFound(std::string hint) { return {Kind::notFound, std::move(hint), 0}; }
        static State running(pid_t pid) { return {Kind::running, {}, pid}; }
        static State failed(std::string reason) { return {Kind::failed, std::move(reason), 0}; }
        static State idle() { return {}; }
        static State external() { return {Kind::external, {}, 0}; }
        static State starting() { return {Kind::starting, {}, 0}; }
        static State stopped() { return {Kind::stopped, {}, 0}; }
        bool operator==(const State&) const = default;
    };

    using Probe = std::function<ServerProbeResult(const ServerCredentials&)>;
    // Runs a probe off the main thread.
    using Executor = std::function<void(std::function<void()>)>;

    static constexpr std::string_view notFoundHint =
        "Install the media server \u2014 the janus package is missing. (sudo apt install janus)";
    static constexpr std::string_view alreadyRunning = "LUMETRA is already running";

    struct Settings {
        std::vector<std::string> searchPaths = defaultSearchPaths();
        JanusPorts ports;
        double readinessTimeout = 10;
        double readinessPollInterval = 0.1;
        double externalReprobeInterval = 3;
        int externalFailureThreshold = 2;
        double stopGracePeriod = 3;
        RestartBudget budget;
    };

    struct Collaborators {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<ServerProcessLauncher> launcher;
        // Absent: the loopback health probe of the settings' ports.
        Probe probe;
        // Absent: a worker queue of the manager's own.
        Executor executor;
        // Absent: a TCP connect to 127.0.0.1 with 200 ms.
        std::function<bool(std::uint16_t)> portProbe;
        // Absent: a bind to 127.0.0.1 succeeds.
        std::function<bool(std::uint16_t)> portFree;
        // Absent: isChildOfOtherLumetraInstance.
        std::function<bool(pid_t)> ownedByOtherInstance;
        // Absent: isJanusServer with the generated folder.
        std::function<bool(pid_t)> isOurServer;
        // Makes sure the signalling front listens before anything launches; the failure text
        // when it cannot. Absent: nothing to ensure.
        std::function<std::optional<std::string>()> ensureFrontListening;
    };

    ServerProcessManager(std::shared_ptr<ServerCredentialsStore> credentialsStore,
                         std::shared_ptr<RotatingLogFile> logFile, Settings settings,
                         Collaborators collaborators);
    ~ServerProcessManager() override;

    const State& state() const { return state_; }
    void start();
    void retryAfterFailure();
    // Stops, then starts again with a regenerated folder; done runs when the new server is
    // ready or has failed (or at once when nothing was done).
    void restartForNetworkChange(std::function<void()> done = {});
    // Asynchronous quit; done runs once the server is stopped.
    void shutdown(std::function<void()> done = {});
    // Synchronous quit: blocks for at most stopGracePeriod + 1 s.
    void stopAndWait();
    std::string diagnosticsSummary() const;

    int restartCount() const { return restartCount_; }
    const std::optional<ServerExitCause>& lastExit() const { return lastExit_; }
    bool hasRenderedConfig() const { return hasRenderedConfig_; }
    const std::optional<std::string>& renderedPinnedInterface() const {
        return renderedPinnedInterface_;
    }
    std::optional<std::string> binaryPath() const;
    std::filesystem::path pidFileURL() const;
    std::filesystem::path lockFileURL() const;
    const ServerOutputTail& outputTail() const { return *outputTail_; }
    std::uint16_t serverPort() const { return settings_.ports.http; }
    const JanusPorts& ports() const { return settings_.ports; }
    // The secrets derived from the credentials the manager last prepared: what the front's
    // media link presents.
    JanusSecrets janusSecrets() { return JanusSecrets::derive(probeCredentials()); }

    std::function<void()> onReady;
    std::function<void()> onAnotherInstanceRunning;
    std::function<std::optional<std::string>()> rtcInterfaceProvider;

    static std::vector<std::string> defaultSearchPaths();
    static bool portAnswers(std::uint16_t port, int timeoutMilliseconds);
    static bool portBindable(std::uint16_t port);
    // Three loopback ports free at the time of the call, below the ephemeral range, that no
    // other process choosing this way takes while this one runs (a test host's).
    static JanusPorts freeLoopbackPorts();
    static bool isChildOfOtherLumetraInstance(pid_t pid);
    // /proc/PID/exe ends in "janus" and its command line carries "-F" with folder.
    static bool isJanusServer(pid_t pid, const std::filesystem::path& folder);

private:
    enum class PidFileOwner { previousRun, otherInstance, none };

    void setState(State state);
    bool hasProcess() const { return static_cast<bool>(process_); }
    bool takeInstanceLock();
    void continueStart();
    void recordRenderedPin();
    void launch(const std::string& path);
    ServerCredentials probeCredentials();
    void runProbe(std::function<void(ServerProbeResult)> completion);
    void awaitReadiness(pid_t pid);
    void readinessStep(pid_t pid, ServerCredentials credentials, double deadline,
                       std::uint64_t generation);
    void startChildMonitor(pid_t pid);
    void terminateUnanswering(pid_t pid, const std::string& note);
    void handleTermination(pid_t pid, int status, bool signaled);
    void beginStop();
    void finishStop(const std::shared_ptr<ServerChildProcess>& process);
    void cancelBackgroundTasks();
    PidFileOwner inspectPidFile(pid_t& pid);
    void reapAsync(pid_t pid, std::function<void()> done);
    void adoptExistingListener();
    void startExternalMonitor();
    void reprobeExternalOnce();
    void writePidFile(pid_t pid);
    void removePidFile();
    void notifyWaiters(std::vector<std::function<void()>>& waiters);

    std::shared_ptr<ServerCredentialsStore> credentialsStore_;
    std::shared_ptr<RotatingLogFile> logFile_;
    Settings settings_;
    Collaborators collaborators_;
    std::shared_ptr<SerialQueue> probeQueue_;

    State state_;
    std::optional<ServerExitCause> lastExit_;
    int restartCount_ = 0;
    bool shutdownRequested_ = false;
    bool stopping_ = false;
    std::shared_ptr<ServerChildProcess> process_;
    std::shared_ptr<ServerOutputTail> outputTail_ = std::make_shared<ServerOutputTail>(20);
    std::set<pid_t> handledStops_;
    std::optional<std::string> terminationNote_;
    bool hasRenderedConfig_ = false;
    std::optional<std::string> renderedPinnedInterface_;
    int externalFailures_ = 0;
    int childFailures_ = 0;
    int lockFd_ = -1;

    // Main-queue tasks; each generation bump makes a late probe result a no-op.
    std::uint64_t startupGeneration_ = 0;
    std::uint64_t monitorGeneration_ = 0;
    TimerHandle restartTask_;
    TimerHandle startupTask_;
    TimerHandle monitorTask_;
    TimerHandle killTask_;
    TimerHandle stopTask_;
    bool startupInFlight_ = false;
    bool stopInFlight_ = false;
    std::vector<std::function<void()>> stopWaiters_;
    std::vector<std::function<void()>> startupWaiters_;
};

std::string_view stateName(ServerProcessManager::State::Kind kind);

}  // namespace lumetra
