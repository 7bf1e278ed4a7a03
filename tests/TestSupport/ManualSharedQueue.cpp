/*
 * Swaps the shared main queue on construction and back on destruction, once the GPU has drained.
 * In between, deliver() finishes GPU work before it advances the manual queue.
 */
#include "TestSupport/ManualSharedQueue.h"

#include "Platform/GPU/CommandQueue.h"
#include "TestSupport/GPUTestSupport.h"

namespace lumetra::testing {

ManualSharedQueue::ManualSharedQueue() {
    MainQueue::setShared(main);
}

ManualSharedQueue::~ManualSharedQueue() {
    if (hasGPU()) {
        gpuDevice().commandQueue().holdFencesForTesting(false);
        gpuDevice().commandQueue().waitUntilAllCompleted();
    }
    MainQueue::setShared(previous);
}

void ManualSharedQueue::deliver() {
    gpuDevice().finish();
    main->advance(0.002);
}

}  // namespace lumetra::testing
