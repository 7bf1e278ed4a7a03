#pragma once

#include "Audio/ClockBus.h"
#include "LiveStack/StylePipeline.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Styles/TriggerBus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumetra::testing {

// The live stack of widget tests and tools: a manual main queue and a style pipeline over an
// empty catalogue, its defaults in a folder of its own.
struct LiveStack {
    // Builds `pipeline` (tests that need no pipeline, or only with a GPU, call it themselves).
    StylePipeline& buildPipeline(bool flashGuardEnabled = false);

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json").toStdString()};
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    TriggerBus triggers;
    ClockBus tempoClock{[] { return 100.0; }};
    LookCatalogue catalogue;
    std::unique_ptr<StylePipeline> pipeline;
};

// The widget tests' fixture: the application object, and the live stack's queue adopted by the
// test thread.
class LiveStackTest : public ::testing::Test, public LiveStack {
protected:
    void SetUp() override;
};

}  // namespace lumetra::testing
