/*
 * Builds stream states through named factories and turns them into text and an on/off answer. A
 * factory sets only its own case's payload and leaves the rest at the defaults, so the defaulted
 * comparison works: reconnecting(2) equals another reconnecting(2) but differs from
 * reconnecting(3).
 */
#include "Output/Stream/StreamPublisherState.h"

namespace lumetra {

StreamPublisherState StreamPublisherState::connecting() {
    StreamPublisherState state;
    state.kind_ = Kind::connecting;
    return state;
}

StreamPublisherState StreamPublisherState::live(Date since) {
    StreamPublisherState state;
    state.kind_ = Kind::live;
    state.since_ = since;
    return state;
}

StreamPublisherState StreamPublisherState::reconnecting(int attempt) {
    StreamPublisherState state;
    state.kind_ = Kind::reconnecting;
    state.attempt_ = attempt;
    return state;
}

StreamPublisherState StreamPublisherState::failed(std::string reason) {
    StreamPublisherState state;
    state.kind_ = Kind::failed;
    state.reason_ = std::move(reason);
    return state;
}

std::string StreamPublisherState::description() const {
    switch (kind_) {
        case Kind::off:
            return "off";
        case Kind::connecting:
            return "connecting";
        case Kind::live:
            return "live";
        case Kind::reconnecting:
            return "reconnecting (attempt " + std::to_string(attempt_) + ")";
        case Kind::failed:
            return "failed (" + reason_ + ")";
    }
    return "off";
}

// A reconnecting stream still counts as on, so a lost connection alone does not read as the stream
// having ended; off and failed are the two that give false.
bool StreamPublisherState::isOn() const {
    return kind_ == Kind::connecting || kind_ == Kind::live || kind_ == Kind::reconnecting;
}

}  // namespace lumetra
