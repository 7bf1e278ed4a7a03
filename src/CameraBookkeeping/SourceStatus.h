#pragma once

#include <string>

namespace lumetra {

// The state of a camera source. An offline status carries the reason shown to the operator;
// "No frames" is compared by the camera panels and must stay exactly so.
struct SourceStatus {
    enum class Case { offline, idle, connecting, online, paused };

    Case state = Case::idle;
    std::string reason;  // offline only

    static SourceStatus offline(std::string reason) { return {Case::offline, std::move(reason)}; }
    static SourceStatus idle() { return {Case::idle, {}}; }
    static SourceStatus connecting() { return {Case::connecting, {}}; }
    static SourceStatus online() { return {Case::online, {}}; }
    static SourceStatus paused() { return {Case::paused, {}}; }

    bool is(Case c) const { return state == c; }
    bool operator==(const SourceStatus& other) const {
        return state == other.state && (state != Case::offline || reason == other.reason);
    }
};

}  // namespace lumetra
