#pragma once

#include "Diagnostics/EventLog.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingStore.h"

#include <filesystem>
#include <memory>

namespace lumetra {

// A child's recording store on the folder: a manual main queue (installed as the shared one,
// its clock the store's) and the child's event log; recovery done.
inline std::shared_ptr<RecordingStore> makeChildRecordingStore(
    const std::filesystem::path& folder, const std::shared_ptr<ManualMainQueue>& queue,
    EventLog& eventLog) {
    queue->adoptCurrentThread();
    MainQueue::setShared(queue);
    RecordingStore::Configuration configuration;
    configuration.recordingsDirectory = folder;
    configuration.health = PersistenceHealth::create(queue);
    configuration.eventLog = &eventLog;
    configuration.mainQueue = queue;
    configuration.now = queue->clock();
    auto store = RecordingStore::make(std::move(configuration));
    store->waitForRecovery();
    queue->runUntilIdle();
    return store;
}

}  // namespace lumetra
