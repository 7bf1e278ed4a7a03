#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// What the stale-frame watchdog remembers between its passes: the program cameras reported
// silent, whether the program was blanked for want of a fresh candidate, the live members of
// the last mix, and the pending return of a failed-over camera (or of a mix a room drop took
// off program) within its 30 s window. The decisions stay with the receiver; these are the
// rules of that memory. Main thread only.
class ProgramFailover {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    static constexpr double returnWindow = 30.0;

    // A pending return (mix: its members in order, identity its primary; fallback: the
    // program that replaced it).
    struct Return {
        std::string identity;
        double deadline = 0;
        std::vector<std::string> fallback;
        std::vector<std::string> mix;
    };

    // True the first time a camera is reported silent.
    bool reportSilent(const std::string& identity) { return stallReported_.insert(identity).second; }
    // True when the camera had been reported silent.
    bool liftSilence(const std::string& identity) { return stallReported_.erase(identity) > 0; }
    const IdentitySet& stallReported() const { return stallReported_; }

    bool programBlacked() const { return programBlacked_; }
    void setProgramBlacked(bool blacked) { programBlacked_ = blacked; }

    // True when the live members differ from the last pass's (fewer than two: none kept).
    bool liveMixChanged(std::vector<std::string> live);
    void forgetLiveMix() { lastLiveMix_.clear(); }

    // The failed camera returns while the fallback alone holds the program; not for a
    // playback identity or when the fallback is the failed camera itself.
    void armReturn(const std::optional<std::string>& failed,
                   const std::optional<std::string>& fallback, bool failedIsPlayback,
                   const std::vector<std::string>& program, double at);
    // A mix of two or more that is no longer the program comes back with its primary (else its
    // first member) as its members return.
    void armMixReturn(const std::vector<std::string>& mix, const std::optional<std::string>& primary,
                      const std::vector<std::string>& program, double at);
    // The camera is the pending return (or one of its mix) and the program is still its
    // fallback within the window; a return that no longer applies is dropped. Held programs
    // never return.
    bool returnApplies(const std::string& identity, double at,
                       const std::vector<std::string>& program, bool programHeld);
    // The pending mix return the camera belongs to while the program is its fallback, taken out.
    std::optional<Return> takeMixReturn(const std::string& identity,
                                        const std::vector<std::string>& program);
    void setReturn(Return pending) { return_ = std::move(pending); }
    void cancelReturn() { return_.reset(); }
    const std::optional<Return>& pendingReturn() const { return return_; }

private:
    IdentitySet stallReported_;
    bool programBlacked_ = false;
    std::vector<std::string> lastLiveMix_;
    std::optional<Return> return_;
};

}  // namespace lumetra
