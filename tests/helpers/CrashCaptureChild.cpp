// "crash-capture <folder> <how>": installs crash capture in the folder, records an event, then
// ends the way named: "segv" (a bad write on the main thread), "thread" (an abort on a thread
// named "lumetra-worker"), "exception" (an exception nobody catches), "overflow" (endless
// recursion on the main thread).
#include "TestChild.h"

#include "Diagnostics/CrashCapture.h"
#include "Diagnostics/EventLog.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Never reached; read at run time so the recursion has an end as far as the compiler knows.
volatile int deepest = -1;

// Each call keeps a page of its own on the stack until the stack runs out.
int recurse(int depth) {
    if (depth == deepest) {
        return 0;
    }
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return recurse(depth + 1) + page[0];
}

int crashCapture(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    using lumetra::CrashCapture;
    CrashCapture::install(argv[2], "9.8.7", std::string("abc123"), ::getpid(),
                          std::chrono::system_clock::now(), true, CrashCapture::liveImageInfo());
    lumetra::EventLog::shared().record("app", "the last thing before the crash");
    const std::string how = argv[3];
    if (how == "segv") {
        std::raise(SIGSEGV);
    } else if (how == "thread") {
        std::thread([] {
            ::pthread_setname_np(::pthread_self(), "lumetra-worker");
            std::abort();
        }).join();
    } else if (how == "overflow") {
        return recurse(0);
    } else if (how == "exception") {
        throw std::runtime_error("the stage caught fire");
    }
    return 3;
}

const int registered = registerTestChildMode("crash-capture", crashCapture);

}  // namespace
