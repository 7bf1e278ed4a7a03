#pragma once

#include "Platform/Desktop/PowerAssertionProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// Records what was asked; the test answers each request when it chooses.
class FakePowerAssertionProvider final : public PowerAssertionProvider {
public:
    struct Request {
        Kind kind;
        std::string name;
        Granted granted;
    };

    void create(Kind kind, const std::string& name, Granted granted) override {
        requests.push_back({kind, name, std::move(granted)});
    }
    void release(AssertionID assertion) override { released.push_back(assertion); }

    // Answers the oldest open request: granted with a new identifier, or refused.
    void answer(bool grant) {
        auto request = std::move(requests.at(answered++));
        request.granted(grant ? std::optional(++lastID) : std::nullopt);
    }
    std::size_t open() const { return requests.size() - answered; }

    std::vector<Request> requests;
    std::size_t answered = 0;
    std::vector<AssertionID> released;
    AssertionID lastID = 0;
};

}  // namespace lumetra::testing
