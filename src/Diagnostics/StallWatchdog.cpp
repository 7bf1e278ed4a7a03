/*
 * Detects a stuck main thread by the age of its last heartbeat and reports it with a backtrace.
 * The watchdog thread runs loop, which calls beat once per poll interval: beat hands a heartbeat
 * refresh to the main thread, then pollOnce compares the stored heartbeat with the clock. For the
 * backtrace, the two threads hand over through captureState, which goes from idle to requested to
 * capturing to done and back to idle. The frame slots belong to the handler while it is capturing
 * and to the watchdog thread once it is done.
 */
#include "Diagnostics/StallWatchdog.h"

#include "Diagnostics/CrashCapture.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

#include <execinfo.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace lumetra {

namespace {

// The backtrace request between the watchdog thread and the main thread's handler.
enum CaptureState : int { idle, requested, capturing, done };
// Both are globals because a signal handler gets no user pointer: it finds its watchdog through
// activeWatchdog and learns from captureState whether a walk is wanted.
std::atomic<int> captureState{idle};
std::atomic<StallWatchdog*> activeWatchdog{nullptr};

int backtraceSignal() {
    return SIGRTMIN + 1;
}

// glibc prints "file(name+0x1f) [0x...]"; a frame without a name reads "file(+0x1f) [...]".
bool hasName(const char* line) {
    const char* open = std::strchr(line, '(');
    return open != nullptr && open[1] != '+' && open[1] != ')';
}

}  // namespace

StallWatchdog::StallWatchdog(Options options) : options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = &systemUptime;
    if (!options_.heartbeatTransport) {
        options_.heartbeatTransport = [](std::function<void()> task) {
            MainQueue::shared().post(std::move(task));
        };
    }
    if (!options_.outputSink)
        options_.outputSink = &StallWatchdog::writeToCrashRecord;
    if (!options_.mainQueueWorstLatencyMsProvider) {
        options_.mainQueueWorstLatencyMsProvider = [] { return 0.0; };
    }
    if (!options_.activeCameraCountProvider) {
        options_.activeCameraCountProvider = [] { return std::int64_t{0}; };
    }
    // Needs the defaults filled in above. The first poll may come before the main thread has
    // answered, and then measures from this moment.
    heartbeat_ = {options_.clock(), options_.mainQueueWorstLatencyMsProvider(),
                  options_.activeCameraCountProvider()};

    frames_ = new std::uintptr_t[frameCapacity]();
    mainThreadID_ = static_cast<int>(::gettid());
    pthread_attr_t attributes;
    // If the bounds cannot be read they stay 0, and the walk then stops after the interrupted
    // program counter.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* address = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
            mainStackLow_ = reinterpret_cast<std::uintptr_t>(address);
            mainStackHigh_ = mainStackLow_ + size;
        }
        pthread_attr_destroy(&attributes);
    }
    // With a backtrace provider no signal handler is installed. Otherwise the newest watchdog
    // becomes the active one, and captureMainThreadBacktrace on an older one returns nothing.
    if (!options_.backtraceProvider) {
        activeWatchdog.store(this);
        struct sigaction action {};
        action.sa_sigaction = &StallWatchdog::signalHandler;
        // SA_RESTART lets the system calls that support it resume after the signal instead of
        // failing with EINTR in the main thread.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(backtraceSignal(), &action, nullptr);
    }
}

StallWatchdog::~StallWatchdog() {
    {
        // Changed under the mutex so the loop cannot test the flag, miss the notification and then
        // sleep a whole interval. The lock is released before the join because the loop needs it
        // to leave its wait.
        std::lock_guard lock(runMutex_);
        isRunning_ = false;
    }
    wake_.notify_all();
    if (watchdogThread_) {
        pthread_join(*watchdogThread_, nullptr);
    }
    StallWatchdog* self = this;
    // Clears the global only if it still points here; a watchdog constructed later may have
    // replaced it.
    if (activeWatchdog.compare_exchange_strong(self, nullptr)) {
        // A handler that is walking now finishes before the slots go.
        while (captureState.load() == capturing) {
            std::this_thread::yield();
        }
    }
    delete[] frames_;
}

// The mutex is held across pthread_create, so the new thread blocks in loop until the fields are
// set. If creation fails the flag is reset and no thread is stored, so start can be called again.
void StallWatchdog::start() {
    std::lock_guard lock(runMutex_);
    if (watchdogThread_) {
        return;
    }
    isRunning_ = true;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 0x40000);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* self) -> void* {
            static_cast<StallWatchdog*>(self)->loop();
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attributes);
    if (error == 0) {
        watchdogThread_ = thread;
    } else {
        isRunning_ = false;
    }
}

void StallWatchdog::loop() {
    pthread_setname_np(pthread_self(), SerialQueue::threadName(threadName).c_str());
    std::unique_lock lock(runMutex_);
    while (isRunning_) {
        // The lock is released while beat runs, so the destructor can clear the flag during a slow
        // report; the wait below then returns at once.
        lock.unlock();
        beat();
        lock.lock();
        wake_.wait_for(lock, std::chrono::duration<double>(options_.pollInterval),
                       [this] { return !isRunning_; });
    }
}

// With the default transport the refresh waits in the main queue. While the main thread is stuck
// it does not run, so the heartbeat ages until pollOnce sees the threshold passed.
bool StallWatchdog::beat() {
    // Runs on the main thread, where the watchdog is also destroyed: the token tells whether it
    // still exists.
    options_.heartbeatTransport([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            refreshHeartbeat();
        }
    });
    return pollOnce();
}

void StallWatchdog::refreshHeartbeat() {
    // The values are read before the lock is taken, so a slow provider does not hold up pollOnce.
    const HeartbeatSnapshot fresh{options_.clock(), options_.mainQueueWorstLatencyMsProvider(),
                                  options_.activeCameraCountProvider()};
    std::lock_guard lock(heartbeatMutex_);
    heartbeat_ = fresh;
}

bool StallWatchdog::pollOnce() {
    // The clock is read before the heartbeat. A refresh landing in between gives a negative
    // elapsed time, which counts as not stalled.
    const double now = options_.clock();
    HeartbeatSnapshot heartbeat;
    {
        std::lock_guard lock(heartbeatMutex_);
        heartbeat = heartbeat_;
    }
    const double elapsed = now - heartbeat.timestamp;
    if (!(elapsed > options_.stallThreshold)) {
        isCurrentlyStalled_ = false;
        return false;
    }
    if (isCurrentlyStalled_) {
        return false;
    }
    // Inside the cooldown the stall stays unhandled, so a stall still going when the cooldown
    // ends is reported then.
    if (lastReportAt_ && now - *lastReportAt_ < options_.cooldown) {
        return false;
    }
    // Stays set until a poll finds the heartbeat recent again, which keeps one long stall to one
    // report.
    isCurrentlyStalled_ = true;
    const auto lines =
        options_.backtraceProvider ? options_.backtraceProvider() : captureMainThreadBacktrace();
    options_.outputSink(
        composeReport(elapsed, lines, heartbeat.worstLatencyMs, heartbeat.cameraCount));
    lastReportAt_ = now;
    return true;
}

void StallWatchdog::signalHandler(int, siginfo_t*, void* context) {
    // The interrupted code may be about to read errno, so the handler puts the old value back.
    const int savedErrno = errno;
    StallWatchdog* watchdog = activeWatchdog.load();
    int expected = requested;
    // Only a pending request starts a walk. A signal delivered after the watchdog gave up finds
    // idle and leaves the slots alone.
    if (watchdog != nullptr && captureState.compare_exchange_strong(expected, capturing)) {
        const auto* registers = &static_cast<ucontext_t*>(context)->uc_mcontext;
        const auto pc = static_cast<std::uintptr_t>(registers->gregs[REG_RIP]);
        const auto fp = static_cast<std::uintptr_t>(registers->gregs[REG_RBP]);
        const auto sp = static_cast<std::uintptr_t>(registers->gregs[REG_RSP]);
        watchdog->frameCount_.store(watchdog->walkFramePointerChain(pc, fp, 0, sp));
        // Stored after the slots and the count, so a watchdog that sees done also sees both.
        captureState.store(done);
    }
    errno = savedErrno;
}

__attribute__((no_sanitize_address)) std::uint32_t StallWatchdog::walkFramePointerChain(
    std::uintptr_t pc, std::uintptr_t fp, std::uintptr_t lr, std::uintptr_t lowBound) {
    std::uint32_t count = 0;
    if (pc != 0) {
        frames_[count++] = pc;
        if (lr != 0 && lr != pc)
            frames_[count++] = lr;
    } else if (lr != 0) {
        frames_[count++] = lr;
    }
    // Pages under the interrupted stack pointer may be unmapped.
    const std::uintptr_t low = std::max(mainStackLow_, lowBound);
    std::uintptr_t previous = 0;
    // A frame holds the caller's frame pointer at fp and the return address at fp + 8, so 16 bytes
    // must fit: with a stack end of 0x2000, 0x1ff0 is the last usable fp. Each fp must be greater
    // than the one before, which ends a chain that loops or turns back.
    while (count < frameCapacity && mainStackHigh_ >= 16 && fp % 16 == 0 &&
           fp + 16 <= mainStackHigh_ && fp >= low && previous < fp) {
        const std::uintptr_t returnAddress = *reinterpret_cast<const std::uintptr_t*>(fp + 8);
        if (returnAddress == 0) {
            break;
        }
        const std::uintptr_t next = *reinterpret_cast<const std::uintptr_t*>(fp);
        frames_[count++] = returnAddress;
        previous = fp;
        fp = next;
    }
    return count;
}

std::vector<std::string> StallWatchdog::captureMainThreadBacktrace() {
    if (mainThreadID_ == 0 || activeWatchdog.load() != this) {
        return {};
    }
    frameCount_.store(0);
    captureState.store(requested);
    // tgkill addresses the main thread itself; a signal sent to the process could be handled by
    // another thread, whose registers belong to a different stack.
    if (::syscall(SYS_tgkill, ::getpid(), mainThreadID_, backtraceSignal()) != 0) {
        captureState.store(idle);
        return {};
    }
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(backtraceWait);
    while (captureState.load() != done && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Settles the race at the timeout. If the exchange succeeds, the handler had not begun; if it
    // fails, the handler is walking or done and its result is used.
    int expected = requested;
    if (captureState.compare_exchange_strong(expected, idle)) {
        return {};  // never ran: a late handler now finds nothing asked
    }
    while (captureState.load() == capturing) {
        std::this_thread::yield();  // the walk is bounded: it ends at once
    }
    const auto count = static_cast<int>(frameCount_.load());
    std::vector<std::string> lines;
    if (count > 0) {
        char** symbols = backtrace_symbols(reinterpret_cast<void* const*>(frames_), count);
        if (symbols != nullptr) {
            for (int i = 0; i < count; ++i) {
                // Frames without a symbol name are left out, so the list can be shorter than the
                // walk, or empty.
                if (hasName(symbols[i]))
                    lines.emplace_back(symbols[i]);
            }
            std::free(symbols);
        }
    }
    // Released only after the slots have been read, since the next request may overwrite them.
    captureState.store(idle);
    return lines;
}

std::string StallWatchdog::composeReport(double elapsedSeconds,
                                         const std::vector<std::string>& lines,
                                         double worstLatencyMs, std::int64_t cameraCount) const {
    std::string report = fmt::format(
        "\n{}\ntimestamp: {}\nstalledForSeconds: {:.1f}\nmainQueueWorstLatencyMs: {:.1f}\n"
        "activeCameraCount: {}\nMain thread backtrace:\n",
        CrashCapture::stallSectionMarker, formatISO8601Milliseconds(options_.wallClock()),
        elapsedSeconds, worstLatencyMs, cameraCount);
    // An empty list covers a failed or late capture as well as a walk that found no named frame.
    if (lines.empty()) {
        report += "(unavailable)\n";
    }
    for (const auto& line : lines) {
        report += line + "\n";
    }
    return report;
}

void StallWatchdog::writeToCrashRecord(const std::string& report) {
    CrashCapture::appendSection(report);
}

}  // namespace lumetra
