// "eventlog-crash-tail <file>": records 100 events in the shared event log, then aborts; the
// SIGABRT handler copies the crash tail into the file with only async-signal-safe calls.
#include "TestChild.h"

#include "Diagnostics/EventLog.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

int outputDescriptor = -1;
char tailCopy[lumetra::EventLog::rawTailCapacity];
// Cached when the handler is installed: shared() is not async-signal-safe on its first call.
const lumetra::EventLog* events = nullptr;

void copyTailAndExit(int) {
    const std::size_t n = events->copyRawTail(tailCopy, sizeof tailCopy);
    std::size_t written = 0;
    while (written < n) {
        const ssize_t w = ::write(outputDescriptor, tailCopy + written, n - written);
        if (w <= 0) {
            _exit(3);
        }
        written += static_cast<std::size_t>(w);
    }
    _exit(0);
}

int eventLogCrashTail(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    outputDescriptor = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputDescriptor < 0) {
        return 2;
    }
    events = &lumetra::EventLog::shared();
    struct sigaction action {};
    action.sa_handler = copyTailAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    for (int i = 0; i < 100; ++i) {
        lumetra::EventLog::shared().record("receiver",
                                           "event " + std::to_string(i) + " カメラ 📷 " +
                                               std::string(static_cast<std::size_t>(i), 'x'));
    }
    std::abort();
}

const int registered = registerTestChildMode("eventlog-crash-tail", eventLogCrashTail);

}  // namespace
