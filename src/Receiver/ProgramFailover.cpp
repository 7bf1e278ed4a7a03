/*
 * Holds one pending return to an earlier program while a replacement is on air, and tells when it
 * may be taken. A single camera and a mix share the same slot, so arming one overwrites the other,
 * and an empty mix list marks the single-camera case. The returnApplies test weighs the clock and
 * a held program; takeMixReturn looks only at membership and the fallback.
 */
#include "Receiver/ProgramFailover.h"

#include <algorithm>

namespace lumetra {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& identity) {
    return std::find(list.begin(), list.end(), identity) != list.end();
}

}  // namespace

bool ProgramFailover::liveMixChanged(std::vector<std::string> live) {
    // Order counts: the same members in another order are a change.
    if (live == lastLiveMix_) {
        return false;
    }
    lastLiveMix_ = std::move(live);
    return true;
}

void ProgramFailover::armReturn(const std::optional<std::string>& failed,
                                const std::optional<std::string>& fallback,
                                bool failedIsPlayback, const std::vector<std::string>& program,
                                double at) {
    if (!failed || !fallback || *failed == *fallback || failedIsPlayback ||
        program.size() != 1 || program.front() != *fallback) {
        return;
    }
    // Armed at 100 s, the return lapses at 130 s. The refusals above leave an earlier pending
    // return as it was.
    return_ = Return{*failed, at + returnWindow, {*fallback}, {}};
}

void ProgramFailover::armMixReturn(const std::vector<std::string>& mix,
                                   const std::optional<std::string>& primary,
                                   const std::vector<std::string>& program, double at) {
    if (mix.size() < 2 || program == mix) {
        return;
    }
    return_ = Return{primary && contains(mix, *primary) ? *primary : mix.front(),
                     at + returnWindow, program, mix};
}

bool ProgramFailover::returnApplies(const std::string& identity, double at,
                                    const std::vector<std::string>& program, bool programHeld) {
    if (!return_) {
        return false;
    }
    // A camera the return does not concern gets false and leaves it pending.
    if (return_->mix.empty() ? return_->identity != identity : !contains(return_->mix, identity)) {
        return false;
    }
    // A held program only postpones: the return stays armed and can still apply if the hold ends
    // within the window.
    if (at < return_->deadline && program == return_->fallback) {
        return !programHeld;
    }
    return_.reset();
    return false;
}

std::optional<ProgramFailover::Return> ProgramFailover::takeMixReturn(
    const std::string& identity, const std::vector<std::string>& program) {
    if (!return_ || return_->mix.empty() || !contains(return_->mix, identity) ||
        program != return_->fallback) {
        return std::nullopt;
    }
    // Taken out before the reset, so a second member coming back finds nothing left to take.
    auto pending = std::move(*return_);
    return_.reset();
    return pending;
}

}  // namespace lumetra
