#pragma once

// The platform MIDI as a test drives it: steps that fail on request, a source list the test
// edits, and the receivers the transport installed, which the test calls as the MIDI thread
// would.

#include "Platform/MIDI/MIDIInputSystem.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

class FakeMIDIInputSystem final : public MIDIInputSystem {
public:
    // Outlives the fake, which the transport owns.
    struct State {
        std::optional<std::string> clientFailure;
        std::optional<std::string> destinationFailure;
        std::optional<std::string> inputPortFailure;
        std::vector<std::string> sources;
        // Sources that fail to connect, with the failure text.
        std::map<std::string, std::string> connectFailures;

        Receiver destination;
        Receiver input;
        // "client", "destination", "port"; "connect NAME", "disconnect NAME"; "dispose ...".
        std::vector<std::string> calls;

        // A message through the virtual destination, or from a connected source.
        void sendToDestination(std::initializer_list<std::uint8_t> bytes, double time) {
            const std::vector<std::uint8_t> message(bytes);
            destination(message, time);
        }
        void sendFromSource(std::initializer_list<std::uint8_t> bytes, double time) {
            const std::vector<std::uint8_t> message(bytes);
            input(message, time);
        }
        std::size_t count(const std::string& call) const {
            std::size_t n = 0;
            for (const auto& made : calls) {
                n += made == call;
            }
            return n;
        }
    };

    explicit FakeMIDIInputSystem(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::expected<void, MIDIPlatformError> createClient(const std::string&) override {
        return step("client", state_->clientFailure);
    }
    std::expected<void, MIDIPlatformError> createVirtualDestination(const std::string&,
                                                                    Receiver receiver) override {
        state_->destination = std::move(receiver);
        return step("destination", state_->destinationFailure);
    }
    std::expected<void, MIDIPlatformError> createInputPort(const std::string&,
                                                           Receiver receiver) override {
        state_->input = std::move(receiver);
        return step("port", state_->inputPortFailure);
    }
    std::vector<std::string> sourceNames() override { return state_->sources; }
    std::expected<void, MIDIPlatformError> connectSource(const std::string& name) override {
        if (auto failure = state_->connectFailures.find(name);
            failure != state_->connectFailures.end()) {
            return std::unexpected(MIDIPlatformError{failure->second});
        }
        state_->calls.push_back("connect " + name);
        return {};
    }
    void disconnectSource(const std::string& name) override {
        state_->calls.push_back("disconnect " + name);
    }
    void disposeInputPort() override { state_->calls.push_back("dispose port"); }
    void disposeVirtualDestination() override { state_->calls.push_back("dispose destination"); }
    void disposeClient() override { state_->calls.push_back("dispose client"); }

private:
    std::expected<void, MIDIPlatformError> step(const char* name,
                                                const std::optional<std::string>& failure) {
        if (failure) {
            return std::unexpected(MIDIPlatformError{*failure});
        }
        state_->calls.emplace_back(name);
        return {};
    }

    std::shared_ptr<State> state_;
};

}  // namespace lumetra::testing
