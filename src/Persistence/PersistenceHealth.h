#pragma once

#include "Platform/Text/ISO8601.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The process's registry of persistence problems: at most one issue per store and kind, kept in
// memory only. record and the clears may be called from any thread; `changes` fires on the
// calling thread, while `revision` goes up on the main thread only (views redraw on it).
class PersistenceHealth : public ObservableObject,
                          public std::enable_shared_from_this<PersistenceHealth> {
public:
    struct Issue {
        enum class Kind { corrupt, newerSchema, writeFailed, readOnlySkipped };

        static std::string_view rawValue(Kind kind);
        static std::optional<Kind> kindFromRawValue(std::string_view raw);

        std::string store;
        Kind kind = Kind::corrupt;
        std::string detail;
        std::optional<std::string> quarantinedAs;
        WallClockTime at{};

        bool operator==(const Issue&) const = default;
    };

    // Made on first use; its revision goes up on MainQueue::shared() as installed at that time.
    static PersistenceHealth& shared();
    static std::shared_ptr<PersistenceHealth> sharedPointer();

    // A registry of its own (tests). Without a queue, MainQueue::shared() is used.
    static std::shared_ptr<PersistenceHealth> create(std::shared_ptr<MainQueue> mainQueue = {});

    PersistenceHealth(const PersistenceHealth&) = delete;
    PersistenceHealth& operator=(const PersistenceHealth&) = delete;

    // Adds the issue or replaces the one with the same store and kind. A replacement with the
    // same detail and quarantine name only refreshes `at` and notifies nobody.
    void record(Issue issue);
    void clearWriteFailure(const std::string& store);
    void clearCorrupt(const std::string& store);

    // Sorted by store, then by the kind's raw value.
    std::vector<Issue> allIssues() const;
    // "store: kind - detail", with "  ·  original kept as <name>" when a copy was kept.
    std::vector<std::string> summaryLines() const;

    std::int64_t revision() const { return revision_.load(); }
    Signal<>& changes() { return changes_; }

private:
    explicit PersistenceHealth(std::shared_ptr<MainQueue> mainQueue);

    static std::string keyFor(const std::string& store, Issue::Kind kind);
    void clear(const std::string& store, Issue::Kind kind);
    void notifyChanged();
    void bumpRevision();
    MainQueue& mainQueue() const;

    mutable std::mutex lock_;
    std::map<std::string, Issue> issues_;
    Signal<> changes_;
    std::atomic<std::int64_t> revision_{0};
    std::shared_ptr<MainQueue> mainQueue_;
};

}  // namespace lumetra
