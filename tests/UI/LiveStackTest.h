#pragma once

#include "Control/ClockBus.h"
#include "Control/TriggerBus.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/UserDefaults.h"
#include "Styles/StylePipeline.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumetra::testing {

// The widget tests' live stack: the application object, a manual main queue adopted by the test
// thread, and a style pipeline over an empty catalogue, its defaults in a folder of the test's.
class LiveStackTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Builds `pipeline` (tests that need no pipeline, or only with a GPU, call it themselves).
    StylePipeline& buildPipeline();

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json").toStdString()};
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    TriggerBus triggers;
    ClockBus tempoClock{[] { return 100.0; }};
    LookCatalogue catalogue;
    std::unique_ptr<StylePipeline> pipeline;
};

}  // namespace lumetra::testing
