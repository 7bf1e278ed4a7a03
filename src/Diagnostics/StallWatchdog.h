#pragma once

#include "Platform/Runtime/Clocks.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Notices when the main thread has not answered for longer than the threshold and writes one
// stall report per stall, with a backtrace of the main thread taken while it is stuck, into
// this session's crash record (next launch, crash capture offers it as a stall).
//
// The backtrace: the watchdog thread sends the main thread a real-time signal whose handler
// (async-signal-safe, no allocation, no lock) walks the frame-pointer chain from the
// interrupted registers into 64 preallocated slots; the watchdog waits at most 0.5 s for it (a
// thread in an uninterruptible wait never runs it) and symbolises on its own thread.
//
// Construct on the main thread (it takes the main thread's identity and stack bounds). The
// heartbeat is written on the main thread and read by the watchdog thread, under a lock; the
// rest of the state is the watchdog thread's (or the caller's of pollOnce, in tests).
class StallWatchdog {
public:
    struct HeartbeatSnapshot {
        double timestamp = 0;
        double worstLatencyMs = 0;
        std::int64_t cameraCount = 0;
    };

    struct Options {
        double stallThreshold = 3;
        double cooldown = 30;
        double pollInterval = 1;
        // Seconds; the system uptime by default.
        std::function<double()> clock;
        // Runs an operation on the main thread; MainQueue::shared().post by default.
        std::function<void(std::function<void()>)> heartbeatTransport;
        // When absent, the watchdog takes its own backtrace of the main thread.
        std::function<std::vector<std::string>()> backtraceProvider;
        // Where the report goes; this session's crash record by default.
        std::function<void(const std::string&)> outputSink;
        std::function<double()> mainQueueWorstLatencyMsProvider;
        std::function<std::int64_t()> activeCameraCountProvider;
        // The report's timestamp.
        WallClock wallClock = systemWallClock();
    };

    static constexpr std::size_t frameCapacity = 64;
    static constexpr const char* threadName = "Lumetra.StallWatchdog";
    static constexpr double backtraceWait = 0.5;

    explicit StallWatchdog(Options options);
    // Stops and joins the thread.
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // Starts the watchdog thread; does nothing when it runs already.
    void start();
    // One pass of the loop: hands the heartbeat refresh to the transport, then pollOnce.
    bool beat();
    // One check; true when it wrote a report. Watchdog thread (or a test).
    bool pollOnce();
    // Stores a fresh heartbeat. Main thread.
    void refreshHeartbeat();

    // The main thread's backtrace as glibc prints each frame, or empty.
    std::vector<std::string> captureMainThreadBacktrace();
    // Fills the frame slots from the registers (lr 0 where there is no link register) and
    // returns the number of entries. Reads only the main thread's stack, between the lower
    // bound (the interrupted stack pointer) and the stack's end; async-signal-safe.
    std::uint32_t walkFramePointerChain(std::uintptr_t pc, std::uintptr_t fp, std::uintptr_t lr,
                                        std::uintptr_t lowBound);
    const std::uintptr_t* frames() const { return frames_; }

    std::string composeReport(double elapsedSeconds, const std::vector<std::string>& lines,
                              double worstLatencyMs, std::int64_t cameraCount) const;

    // The default sink: appended to this session's crash record after its header (CrashCapture).
    static void writeToCrashRecord(const std::string& report);

    std::uintptr_t mainStackLow() const { return mainStackLow_; }
    std::uintptr_t mainStackHigh() const { return mainStackHigh_; }

private:
    static void signalHandler(int signal, siginfo_t* info, void* context);
    void loop();

    Options options_;
    mutable std::mutex heartbeatMutex_;
    HeartbeatSnapshot heartbeat_;
    bool isCurrentlyStalled_ = false;
    std::optional<double> lastReportAt_;

    std::mutex runMutex_;
    std::condition_variable wake_;
    bool isRunning_ = false;
    std::optional<pthread_t> watchdogThread_;

    int mainThreadID_ = 0;
    std::uintptr_t mainStackLow_ = 0;
    std::uintptr_t mainStackHigh_ = 0;
    std::uintptr_t* frames_ = nullptr;
    std::atomic<std::uint32_t> frameCount_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
