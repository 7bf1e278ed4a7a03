#pragma once

#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/ControlHubServerBackend.h"
#include "Control/Transports/ControlServerTestSupport.h"

#include <memory>
#include <string>

namespace lumetra::testing {

// The control server over a real hub and pipeline (HubFixture's), started by serve.
class HubServerFixture : public HubFixture {
protected:
    std::unique_ptr<ControlHubServerBackend> backend;
    std::unique_ptr<ControlServerFixture> server;

    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
        backend = std::make_unique<ControlHubServerBackend>(hub, queue);
    }
    void TearDown() override {
        server.reset();
        backend.reset();
        HubFixture::TearDown();
    }
    void serve(ControlAccessScope scope) {
        server = std::make_unique<ControlServerFixture>(scope, testToken, 0, queue, backend.get());
        ASSERT_TRUE(server->start());
    }
    // Runs of the command id the hub's log holds.
    std::size_t runs(const std::string& id) const {
        std::size_t count = 0;
        for (const auto& entry : hub->recentCommands()) {
            count += entry.commandID == id ? 1 : 0;
        }
        return count;
    }
};

}  // namespace lumetra::testing
