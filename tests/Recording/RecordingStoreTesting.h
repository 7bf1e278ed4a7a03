#pragma once

#include "Recording/RecordingStore.h"

namespace lumetra {

// The store's private state, as the tests reach it.
struct RecordingStoreTesting {
    static RecordingStore::Writers& writers(RecordingStore& store) { return store.sessions_; }
    static RecordingStore::FinishingWriters& finishing(RecordingStore& store) {
        return store.finishingSessions_;
    }
    // As a recording that finished meanwhile would.
    static void addRow(RecordingStore& store, const Recording& row) {
        auto rows = store.recordings();
        rows.insert(rows.begin(), row);
        store.setRecordings(std::move(rows));
    }
    // A finish result of the writer, as its completion hands it over.
    static void finishResult(RecordingStore& store, std::shared_ptr<RecordingSession> writer,
                             std::optional<Recording> result) {
        store.handleFinishResult(writer->id(), writer->target(), nullptr, writer,
                                 std::move(result));
    }
    static void cancelAbsenceTimer(RecordingStore& store) { store.absenceTimer_.cancel(); }
};

}  // namespace lumetra
