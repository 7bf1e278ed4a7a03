// "stall <crash folder> <spin|read>": opens a crash record in the folder, starts a stall
// watchdog (threshold 0.3 s, poll 0.1 s) and keeps its main queue answered, except for one
// second spent spinning in lumetraStallSpinForOneSecond or blocked in a read inside
// lumetraStallBlockInRead; then exits 0.
#include "TestChild.h"

#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/StallWatchdog.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/ManualMainQueue.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// External and not inlined: the report names them through the exported symbols.
// Spins in its own frame (a call into code built without frame pointers would hide it). The
// flag is read with the compiler's builtin, never a call: an unoptimised build calls
// std::atomic's load out of line, and a sample taken on that call's first instruction, before
// it has a frame, would walk past this function.
__attribute__((noinline)) void lumetraStallSpinForOneSecond() {
    bool over = false;
    std::thread timer([&over] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        __atomic_store_n(&over, true, __ATOMIC_RELAXED);
    });
    while (!__atomic_load_n(&over, __ATOMIC_RELAXED)) {
    }
    timer.join();
}

__attribute__((noinline)) ssize_t lumetraStallReadHelper(int fd, char* byte) {
    const ssize_t got = ::read(fd, byte, 1);
    asm volatile("" ::: "memory");
    return got;
}

__attribute__((noinline)) void lumetraStallBlockInRead() {
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0)
        return;
    std::thread writer([fd = pipeFDs[1]] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        (void)!::write(fd, "x", 1);
    });
    char byte = 0;
    (void)lumetraStallReadHelper(pipeFDs[0], &byte);
    writer.join();
    ::close(pipeFDs[0]);
    ::close(pipeFDs[1]);
}

namespace {

void answerFor(lumetra::ManualMainQueue& queue, double seconds) {
    const double until = lumetra::systemUptime() + seconds;
    while (lumetra::systemUptime() < until) {
        queue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int stall(int argc, char** argv) {
    if (argc < 4)
        return 2;
    using lumetra::CrashCapture;
    CrashCapture::install(argv[2], "9.8.7", std::string("abc123"), ::getpid(),
                          std::chrono::system_clock::now(), true, CrashCapture::liveImageInfo());
    auto queue = std::make_shared<lumetra::ManualMainQueue>();
    queue->adoptCurrentThread();
    lumetra::StallWatchdog::Options options;
    options.stallThreshold = 0.3;
    options.pollInterval = 0.1;
    options.heartbeatTransport = [queue](std::function<void()> task) {
        queue->post(std::move(task));
    };
    options.activeCameraCountProvider = [] { return std::int64_t{2}; };
    lumetra::StallWatchdog watchdog(std::move(options));
    watchdog.start();
    answerFor(*queue, 0.5);
    if (std::string(argv[3]) == "spin") {
        lumetraStallSpinForOneSecond();
    } else {
        lumetraStallBlockInRead();
    }
    answerFor(*queue, 0.5);
    return 0;
}

const int registered = registerTestChildMode("stall", stall);

}  // namespace
