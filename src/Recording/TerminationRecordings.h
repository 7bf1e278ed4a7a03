#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

// How the finishing of the recordings at quit went.
struct TerminationFlushResult {
    std::int64_t finalizedCount = 0;
    // One name per clip that was not finished in time.
    std::vector<std::string> timedOut;
};

// What the quit flow needs of the recording store. Main thread.
class TerminationRecordings {
public:
    virtual ~TerminationRecordings() = default;
    // A recording runs, or a stopped one is still being finished.
    virtual bool hasRecordingsInFlight() const = 0;
    // Stops every recording and finishes them all; the completion runs once, on the main
    // queue, when all are finished or the timeout (seconds) has passed; at once, before the
    // call returns, when nothing is left to finish.
    virtual void finalizeAllForTermination(
        double timeout, std::function<void(TerminationFlushResult)> completion) = 0;
    // The same, blocking the calling (main) thread up to the timeout.
    virtual void stopAllSynchronouslyForTermination(double timeout) = 0;
};

}  // namespace lumetra
