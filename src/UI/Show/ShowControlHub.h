#pragma once

#include "UI/Show/ShowCommandPerformer.h"

#include <memory>

namespace lumetra {

class ControlHub;

// The show commands' view of the control hub: the menu's panic runs the hub's handler, goes
// into its recent-command log and, accepted, saves the live stack as the last known good one.
// Holds the hub weakly; a hub that is gone answers nothing. Main thread.
class ShowControlHub final : public ShowCommandPerformer::Hub {
public:
    explicit ShowControlHub(std::weak_ptr<ControlHub> hub) : hub_(std::move(hub)) {}

    ControlOutcome handlePanic(const ControlCommand::Panic& command) override;
    void log(const ControlCommand& command, const std::string& outcome,
             const std::optional<std::string>& detail) override;
    void saveControlState() override;

private:
    std::weak_ptr<ControlHub> hub_;
};

}  // namespace lumetra
