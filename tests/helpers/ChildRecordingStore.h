#pragma once

#include "Diagnostics/EventLog.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Recording/RecordingStore.h"

#include <filesystem>
#include <memory>

namespace lumetra {

// A recording store on the folder, on a manual main queue adopted by this thread (its clock the
// store's), logging to the event log; recovery done.
inline std::shared_ptr<RecordingStore> makeManualQueueRecordingStore(
    const std::filesystem::path& folder, const std::shared_ptr<ManualMainQueue>& queue,
    EventLog& eventLog) {
    queue->adoptCurrentThread();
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

// A child's recording store on the folder: the manual main queue also installed as the shared
// one.
inline std::shared_ptr<RecordingStore> makeChildRecordingStore(
    const std::filesystem::path& folder, const std::shared_ptr<ManualMainQueue>& queue,
    EventLog& eventLog) {
    queue->adoptCurrentThread();
    MainQueue::setShared(queue);
    return makeManualQueueRecordingStore(folder, queue, eventLog);
}

}  // namespace lumetra
