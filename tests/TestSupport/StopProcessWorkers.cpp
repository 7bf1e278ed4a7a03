// Stops the process-wide workers (the shader warm-up, the reapers) once every test has run,
// before main returns, as the application does: no thread of ours runs while statics go.
#include "Concurrency/ProcessWorkers.h"

#include <gtest/gtest.h>

namespace {

class StopProcessWorkers : public ::testing::Environment {
public:
    void TearDown() override { lumetra::ProcessWorkers::stopAll(); }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new StopProcessWorkers);

}  // namespace
