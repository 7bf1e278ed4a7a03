#pragma once

#include "UI/Show/ShowCommandPerformer.h"
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"

#include <string>
#include <vector>

namespace lumetra::testing {

using ShowReceiverDouble = FakeShowReceiver;
using ShowRecordingsDouble = FakeShowRecordings;

struct ShowOutputDouble final : ShowCommandPerformer::Output {
    bool pattern = false;
    bool testPattern() const override { return pattern; }
    void setTestPattern(bool on) override { pattern = on; }
};

struct ShowHubDouble final : ShowCommandPerformer::Hub {
    std::optional<ControlError> refusal;
    std::vector<ControlCommand::Panic> handled;
    std::vector<std::string> logged;
    int saves = 0;

    ControlOutcome handlePanic(const ControlCommand::Panic& command) override {
        handled.push_back(command);
        // The command is recorded before this check, so a refused panic still shows up in handled.
        if (refusal)
            return ControlOutcome::rejected(*refusal);
        return ControlOutcome::accepted(ControlAck{command.id, {}, {}});
    }
    void log(const ControlCommand& command, const std::string& outcome,
             const std::optional<std::string>& detail) override {
        // Flattens one call into one comparable line: a panic with id "p" and outcome "ack" gives
        // "panic p ack", and a detail follows in parentheses.
        logged.push_back(std::string(command.typeString()) + " " + command.id() + " " + outcome +
                         (detail ? " (" + *detail + ")" : ""));
    }
    void saveControlState() override { ++saves; }
};

}  // namespace lumetra::testing
