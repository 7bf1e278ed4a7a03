// "log-from-observer": installs a log observer that logs itself, logs once and exits 0. A log
// that calls its observers under a lock it takes again never gets there.
#include "TestChild.h"

#include "Platform/Runtime/Log.h"

namespace {

int logFromObserver(int, char**) {
    lumetra::Log::setStandardErrorEnabled(false);
    int calls = 0;
    lumetra::Log::addObserver([&](const lumetra::Log::Entry& entry) {
        ++calls;
        lumetra::Log::diagnostics.notice("[Test] observed: {}", entry.message);
    });
    lumetra::Log::diagnostics.notice("[Test] once");
    return calls == 1 ? 0 : 1;
}

const int registered = registerTestChildMode("log-from-observer", logFromObserver);

}  // namespace
