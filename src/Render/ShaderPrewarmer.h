#pragma once

#include "Concurrency/PrewarmFlag.h"

#include <functional>
#include <vector>

namespace lumetra {

class SerialQueue;

// Compiles run-time GPU kernels on the queue "com.korrin.lumetra.shader-prewarm", whose thread
// has a GL context of its own sharing the process context's objects, so that a look's first
// frame on stage does not wait for a compiler.
class ShaderPrewarmer {
public:
    using Step = std::function<void()>;

    // Compiles the palette kernel shared by palette grading and sets its flag; installed by
    // the palette grading's owner, run before every other step. Main thread.
    static void setPaletteKernelStep(Step step);

    // Returns at once. On the warm-up queue: the palette kernel step, then each step in order.
    // The render pipeline passes the prewarm() of each of its visualizers that is
    // ShaderPrewarmable, in catalogue order. Call on the main thread, after the GPU device
    // exists; without a device nothing runs.
    static void prewarmInBackground(std::vector<Step> steps);

    // Cancels the warm-up asked for so far: none of its steps starts after the one running now.
    // Later warm-ups run. Returns at once; any thread.
    static void cancelPending();
    // cancelPending, then waits for the step running now. Also runs with the other process-wide
    // workers' stops before main returns, and at exit, so that no shader compiles while the
    // process tears down its statics and GL contexts. Any thread but the queue's.
    static void stop();

    // The warm-up queue, made on first use.
    static SerialQueue& queue();
};

}  // namespace lumetra
