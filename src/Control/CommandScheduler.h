#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace lumetra {

// A first-in, first-out queue with two lanes: every priority element comes out before any
// normal one. The normal lane is an array with a moving head, compacted once at least half of
// it has been served (and never below 65 served elements), so taking an element costs O(1) on
// average however long the backlog grows. No lock: the owner keeps it in its own locked state.
template <typename Element>
class CommandScheduler {
public:
    void enqueue(Element element) { normalLane_.push_back(std::move(element)); }
    void enqueuePriority(Element element) { priorityLane_.push_back(std::move(element)); }

    std::optional<Element> next() {
        if (!priorityLane_.empty()) {
            std::optional<Element> element(std::move(priorityLane_.front()));
            priorityLane_.pop_front();
            return element;
        }
        if (normalHead_ >= normalLane_.size()) {
            return std::nullopt;
        }
        const std::size_t headBefore = normalHead_;
        std::optional<Element> element(std::move(normalLane_[normalHead_]));
        ++normalHead_;
        if (headBefore >= compactionThreshold && normalLane_.size() <= 2 * normalHead_) {
            normalLane_.erase(normalLane_.begin(),
                              normalLane_.begin() + static_cast<std::ptrdiff_t>(normalHead_));
            normalHead_ = 0;
        }
        return element;
    }

    bool isEmpty() const { return priorityLane_.empty() && normalHead_ == normalLane_.size(); }

    // Served elements still waiting for compaction count in the lane's size.
    std::size_t normalLaneSize() const { return normalLane_.size(); }
    std::size_t normalHead() const { return normalHead_; }

private:
    static constexpr std::size_t compactionThreshold = 64;

    std::deque<Element> priorityLane_;
    std::vector<Element> normalLane_;
    std::size_t normalHead_ = 0;
};

}  // namespace lumetra
