/*
 * Keeps the current issues in a map guarded by lock_ and tells listeners when its content changes.
 * record and clear decide under the lock whether anything changed, release it, and only then call
 * notifyChanged, which emits on the calling thread and brings the revision bump to the main queue.
 * Readers work on a sorted copy made by allIssues.
 */
#include "Persistence/PersistenceHealth.h"

#include <algorithm>

namespace lumetra {

std::string_view PersistenceHealth::Issue::rawValue(Kind kind) {
    switch (kind) {
        case Kind::corrupt:
            return "corrupt";
        case Kind::newerSchema:
            return "newerSchema";
        case Kind::writeFailed:
            return "writeFailed";
        case Kind::readOnlySkipped:
            return "readOnlySkipped";
    }
    return "corrupt";
}

std::optional<PersistenceHealth::Issue::Kind> PersistenceHealth::Issue::kindFromRawValue(
    std::string_view raw) {
    // Searching through rawValue keeps both directions in agreement. A new kind must be added to
    // this list too, or its text yields nothing.
    for (Kind kind : {Kind::corrupt, Kind::newerSchema, Kind::writeFailed, Kind::readOnlySkipped}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

PersistenceHealth::PersistenceHealth(std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

std::shared_ptr<PersistenceHealth> PersistenceHealth::create(std::shared_ptr<MainQueue> mainQueue) {
    // The constructor is private, so make_shared cannot be used. Ownership by a shared_ptr is what
    // gives notifyChanged a working weak_from_this.
    return std::shared_ptr<PersistenceHealth>(new PersistenceHealth(std::move(mainQueue)));
}

std::shared_ptr<PersistenceHealth> PersistenceHealth::sharedPointer() {
    static const std::shared_ptr<PersistenceHealth> instance = create();
    return instance;
}

PersistenceHealth& PersistenceHealth::shared() {
    return *sharedPointer();
}

MainQueue& PersistenceHealth::mainQueue() const {
    return mainQueue_ ? *mainQueue_ : MainQueue::shared();
}

// Store "templates" with writeFailed gives "templates|writeFailed". No raw value contains the bar,
// so two different pairs cannot share a key.
std::string PersistenceHealth::keyFor(const std::string& store, Issue::Kind kind) {
    std::string key = store;
    key += '|';
    key += Issue::rawValue(kind);
    return key;
}

void PersistenceHealth::record(Issue issue) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        auto key = keyFor(issue.store, issue.kind);
        auto present = issues_.find(key);
        changed = present == issues_.end() || present->second.detail != issue.detail ||
                  present->second.quarantinedAs != issue.quarantinedAs;
        issues_.insert_or_assign(std::move(key), std::move(issue));
    }
    // lock_ is not recursive: a listener that calls allIssues from the signal would deadlock if
    // this ran inside the block above.
    if (changed) {
        notifyChanged();
    }
}

void PersistenceHealth::clear(const std::string& store, Issue::Kind kind) {
    bool removed = false;
    {
        std::lock_guard guard(lock_);
        removed = issues_.erase(keyFor(store, kind)) > 0;
    }
    if (removed) {
        notifyChanged();
    }
}

void PersistenceHealth::clearWriteFailure(const std::string& store) {
    clear(store, Issue::Kind::writeFailed);
}

void PersistenceHealth::clearCorrupt(const std::string& store) {
    clear(store, Issue::Kind::corrupt);
}

std::vector<PersistenceHealth::Issue> PersistenceHealth::allIssues() const {
    std::lock_guard guard(lock_);
    std::vector<Issue> list;
    list.reserve(issues_.size());
    for (const auto& entry : issues_) {
        list.push_back(entry.second);
    }
    // std::string compares bytes; on UTF-8 that is code-point order.
    std::sort(list.begin(), list.end(), [](const Issue& a, const Issue& b) {
        if (a.store != b.store) {
            return a.store < b.store;
        }
        // Text order differs from the enum's order: readOnlySkipped comes before writeFailed.
        return Issue::rawValue(a.kind) < Issue::rawValue(b.kind);
    });
    return list;
}

std::vector<std::string> PersistenceHealth::summaryLines() const {
    std::vector<std::string> lines;
    for (const auto& issue : allIssues()) {
        std::string line = issue.store;
        line += ": ";
        line += Issue::rawValue(issue.kind);
        line += " - ";
        line += issue.detail;
        if (issue.quarantinedAs) {
            line += "  \u00B7  original kept as ";
            line += *issue.quarantinedAs;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void PersistenceHealth::notifyChanged() {
    changes_.emit();
    auto& queue = mainQueue();
    if (queue.isCurrentThread()) {
        bumpRevision();
        return;
    }
    // The weak reference means a waiting bump does not keep the registry alive.
    queue.post(weak_from_this(), [](PersistenceHealth& health) { health.bumpRevision(); });
}

void PersistenceHealth::bumpRevision() {
    // Announced before the number goes up, so an observer called directly from here still reads
    // the old revision.
    publishChange();
    revision_.fetch_add(1);
}

}  // namespace lumetra
