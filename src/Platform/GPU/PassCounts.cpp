/*
 * Each thread counts in its own tally, so note takes no lock, and current returns a copy that
 * stays fixed while later passes are added.
 */
#include "Platform/GPU/PassCounts.h"

namespace lumetra {

namespace {

thread_local PassCounts counts;

}  // namespace

PassCounts PassCounts::current() {
    return counts;
}

void PassCounts::note(Kind kind) {
    switch (kind) {
        case Kind::dispatch:
            ++counts.dispatches;
            break;
        case Kind::renderPass:
            ++counts.renderPasses;
            break;
        case Kind::copy:
            ++counts.copies;
            break;
    }
}

}  // namespace lumetra
