// "crash-capture <folder> <how>": installs crash capture in the folder, records an event, then
// ends the way named: "segv" (a bad write on the main thread), "thread" (an abort on a thread
// named "lumetra-worker"), "exception" (an exception nobody catches).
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
    } else if (how == "exception") {
        throw std::runtime_error("the stage caught fire");
    }
    return 3;
}

const int registered = registerTestChildMode("crash-capture", crashCapture);

}  // namespace
