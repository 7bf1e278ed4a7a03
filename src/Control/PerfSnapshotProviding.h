#pragma once

namespace lumetra {

// The source of the live performance snapshot that the control server serves. The hub only
// keeps it (weakly) for the transports; its members come with the diagnostics that build it.
class PerfSnapshotProviding {
public:
    virtual ~PerfSnapshotProviding() = default;
};

}  // namespace lumetra
