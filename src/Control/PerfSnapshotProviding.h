#pragma once

#include "Diagnostics/PerfSnapshot.h"

namespace lumetra {

// The source of the live performance snapshot that the control server serves on "/perf" (and
// the session telemetry records). Main thread.
class PerfSnapshotProviding {
public:
    virtual ~PerfSnapshotProviding() = default;
    virtual PerfSnapshot perfSnapshot() = 0;
};

}  // namespace lumetra
