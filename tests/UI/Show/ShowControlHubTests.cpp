#include "UI/Show/ShowControlHub.h"

#include "Control/ControlHubTestSupport.h"
#include "UI/Show/ShowCommandPerformer.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

class ShowControlHubTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
        queue->runUntilIdle();
    }
};

// The Show menu's panic, over the real hub: the live stack is reset, the menu's command is in
// the hub's log as "ack", and the reset stack waits to be saved as the last known good one.
TEST_F(ShowControlHubTest, TheMenuPanicResetsLogsAndSaves) {
    pipeline->setEnabledStyleIDs({"edges"});
    pipeline->setEnabledEffectIDs({"grade"});
    queue->runUntilIdle();
    ShowControlHub adapter(hub);
    ShowCommandPerformer performer;
    performer.hub = &adapter;
    ASSERT_TRUE(performer.isAvailable("show.panic"));
    performer.perform("show.panic");

    EXPECT_EQ(pipeline->enabledStyleIDs(), (StylePipeline::IDSet{"passthrough"}));
    EXPECT_TRUE(pipeline->enabledEffectIDs().empty());
    const auto log = hub->recentCommands();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().commandType, "panic");
    EXPECT_TRUE(log.back().commandID.starts_with("menu-panic-"));
    EXPECT_EQ(log.back().outcome, "ack");
    ASSERT_TRUE(persistence->pending());
    EXPECT_EQ(persistence->pending()->styleIDs, std::vector<std::string>{"passthrough"});
}

TEST_F(ShowControlHubTest, AHubThatIsGoneAnswersAnErrorAndKeepsNothing) {
    ShowControlHub adapter(hub);
    hub.reset();
    queue->runUntilIdle();
    const ControlOutcome outcome = adapter.handlePanic({1, "p", std::nullopt});
    ASSERT_TRUE(outcome.error());
    EXPECT_EQ(outcome.error()->code, ControlErrorCode::internal);
    adapter.log(ControlCommand::Panic{1, "p", std::nullopt}, "ack", std::nullopt);
    adapter.saveControlState();
}

}  // namespace
}  // namespace lumetra
