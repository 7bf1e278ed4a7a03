/*
 * Copies shader text in one left-to-right pass, putting the clamp functions in place of each
 * marker.
 */
#include "Visualizers/SimulationClamp.h"

namespace lumetra::SimulationClamp {

std::string_view metalSource() {
    return R"(
vec3 simSanitize3(vec3 v, float lo, float hi) {
    v = mix(v, vec3(0.0), isnan(v));
    return clamp(v, vec3(lo), vec3(hi));
}

float simSanitize1(float v, float lo, float hi) {
    v = isnan(v) ? 0.0 : v;
    return clamp(v, lo, hi);
}
)";
}

std::string expanded(std::string_view source) {
    std::string out;
    // Enough for one marker; with more, out may grow as it goes.
    out.reserve(source.size() + metalSource().size());
    for (std::size_t at = 0;;) {
        std::size_t found = source.find(marker, at);
        if (found == std::string_view::npos) {
            out.append(source.substr(at));
            return out;
        }
        out.append(source.substr(at, found - at));
        out.append(metalSource());
        // The search resumes in source, so the inserted text is never scanned.
        at = found + marker.size();
    }
}

}  // namespace lumetra::SimulationClamp
