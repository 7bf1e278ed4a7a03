/*
 * Tries quarantine names in turn against the caller's test. The search ends only when taken
 * answers false, so a check that fails must not answer true.
 */
#include "Persistence/PersistedBlobStorage.h"

namespace lumetra {

std::string firstFreeQuarantineName(const std::string& prefix, const std::string& stamp,
                                    const std::function<bool(const std::string&)>& taken) {
    const std::string base = prefix + ".corrupt-" + stamp;
    std::string candidate = base;
    for (int counter = 2; taken(candidate); ++counter) {
        candidate = base + "-" + std::to_string(counter);
    }
    return candidate;
}

}  // namespace lumetra
