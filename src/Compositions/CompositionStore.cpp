#include "Compositions/CompositionStore.h"

#include "Compositions/CompositionJSON.h"
#include "Persistence/PersistedPayloads.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace lumetra {

namespace {

constexpr const char* stageMasksName = "Stage Masks";

CompositionSlot makeSlot(std::string name, NormalizedRect frame, double opacity,
                         std::int64_t zIndex, CompositionSlotSource source,
                         CompositionSlotMode mode, CompositionBlendMode blend) {
    CompositionSlot slot;
    slot.id = UUID::random();
    slot.name = std::move(name);
    slot.frame = frame;
    slot.opacity = opacity;
    slot.zIndex = zIndex;
    slot.source = std::move(source);
    slot.mode = mode;
    slot.fit = CompositionFitMode::fill;
    slot.blend = blend;
    return slot;
}

CompositionSlotSource tagSource(std::string tag) {
    return {CompositionSlotSourceKind::tag, std::move(tag)};
}

double clamped(double value, double low, double high) {
    if (std::isnan(value)) {
        return low;
    }
    return std::clamp(value, low, high);
}

}  // namespace

// MARK: Coding

void to_json(nlohmann::json& json, const CompositionStore::Persisted& record) {
    json = nlohmann::json{
        {"compositions", record.compositions},
        {"isEnabled", record.isEnabled},
        {"schemaVersion", record.schemaVersion},
    };
    if (record.activeCompositionID) {
        json["activeCompositionID"] = record.activeCompositionID->string();
    }
}

void from_json(const nlohmann::json& json, CompositionStore::Persisted& record) {
    CompositionStore::Persisted read;
    decodeMember(json, "compositions", read.compositions);
    read.activeCompositionID = optionalStrictMember<StrictUUID>(json, "activeCompositionID");
    decodeMember(json, "isEnabled", read.isEnabled);
    read.schemaVersion = optionalStrictMember<StrictInteger>(json, "schemaVersion").value_or(1);
    record = std::move(read);
}

// MARK: Writing

// The newest record not yet written; the queue's task takes it.
struct CompositionStore::PendingWrite {
    std::mutex mutex;
    std::optional<Persisted> record;
};

CompositionStore::CompositionStore(Configuration configuration)
    : dateClock_(std::move(configuration.dateClock)), pending_(std::make_shared<PendingWrite>()) {
    const auto& payload = PersistedPayloads::compositions();
    auto storage = configuration.storage ? configuration.storage
                                         : payload.fileStorage(configuration.directory);
    auto health = configuration.health ? configuration.health : PersistenceHealth::sharedPointer();
    file_ = std::make_shared<File>(payload, std::move(storage), std::move(configuration.now),
                                   std::move(health));
    if (configuration.writeOnQueue) {
        writeQueue_ = std::make_unique<SerialQueue>("com.korrin.lumetra.compositions");
    }
    isLoading_ = true;
    load();
    isLoading_ = false;
}

CompositionStore::~CompositionStore() {
    // The queue runs what it holds before its thread ends.
    writeQueue_.reset();
}

void CompositionStore::save() {
    Persisted record = makePersisted();
    if (!writeQueue_) {
        file_->save(record);
        return;
    }
    bool schedule = false;
    {
        std::lock_guard lock(pending_->mutex);
        schedule = !pending_->record.has_value();
        pending_->record = std::move(record);
    }
    if (schedule) {
        writeQueue_->async([file = file_, pending = pending_] {
            std::optional<Persisted> next;
            {
                std::lock_guard lock(pending->mutex);
                next.swap(pending->record);
            }
            if (next) {
                file->save(*next);
            }
        });
    }
}

void CompositionStore::flushPersistence() {
    if (writeQueue_) {
        writeQueue_->drain();
    }
}

CompositionStore::Persisted CompositionStore::makePersisted() const {
    Persisted record;
    record.compositions = compositions_;
    if (const auto* active = activeComposition()) {
        record.activeCompositionID = active->id;
    }
    record.isEnabled = isEnabled_;
    record.schemaVersion = 1;
    return record;
}

// MARK: Loading

void CompositionStore::load() {
    auto result = file_->load();
    using Kind = File::LoadResult::Kind;
    switch (result.kind()) {
        case Kind::corrupt:
            // The unreadable file stays until the first change replaces it.
            applyDefaults();
            return;
        case Kind::loaded:
            apply(*result.value());
            return;
        case Kind::newerSchema:
            if (result.value()) {
                apply(*result.value());
                return;
            }
            // The file service skips this write, so the newer file stays as it is.
            applyDefaults();
            save();
            return;
        case Kind::missing:
            applyDefaults();
            save();
            return;
    }
}

void CompositionStore::apply(const Persisted& record) {
    const bool wasLoading = isLoading_;
    isLoading_ = true;
    setCompositions(restoringRequiredBuiltIns(record.compositions));
    const bool known = record.activeCompositionID &&
                       std::any_of(compositions_.begin(), compositions_.end(), [&](const auto& c) {
                           return c.id == *record.activeCompositionID;
                       });
    setActiveCompositionID(known ? record.activeCompositionID
                                 : std::optional<UUID>(compositions_.front().id));
    setEnabled(record.isEnabled);
    const auto* active = activeComposition();
    setSelectedSlotID(active && !active->slots.empty() ? std::optional(active->slots.front().id)
                                                       : std::nullopt);
    isLoading_ = wasLoading;
}

void CompositionStore::applyDefaults() {
    setCompositions(restoringRequiredBuiltIns({}));
    setActiveCompositionID(compositions_.front().id);
    const auto* active = activeComposition();
    setSelectedSlotID(active && !active->slots.empty() ? std::optional(active->slots.front().id)
                                                       : std::nullopt);
}

WallClockTime CompositionStore::stamp() const {
    // Whole seconds, as the file keeps them, so a reloaded composition equals the one in memory.
    return std::chrono::floor<std::chrono::seconds>(dateClock_());
}

std::vector<CameraComposition> CompositionStore::defaultCompositions() const {
    CameraComposition stageMasks;
    stageMasks.id = UUID::random();
    stageMasks.name = stageMasksName;
    stageMasks.builtInKey = std::string(stageMasksBuiltInKey);
    stageMasks.createdAt = stamp();
    stageMasks.updatedAt = stageMasks.createdAt;
    stageMasks.slots = {
        makeSlot("Background", {0, 0, 1, 1}, 1, 0, {}, CompositionSlotMode::full,
                 CompositionBlendMode::sourceOver),
        makeSlot("Left Person", {0.1, 0.1, 0.35, 0.8}, 0.92, 1, tagSource("left"),
                 CompositionSlotMode::personMask, CompositionBlendMode::screen),
        makeSlot("Right Person", {0.55, 0.1, 0.35, 0.8}, 0.92, 2, tagSource("right"),
                 CompositionSlotMode::personMask, CompositionBlendMode::screen),
    };
    return {std::move(stageMasks)};
}

std::vector<CameraComposition> CompositionStore::restoringRequiredBuiltIns(
    const std::vector<CameraComposition>& compositions) const {
    auto defaults = defaultCompositions();
    std::set<std::string> required;
    for (const auto& builtIn : defaults) {
        required.insert(*builtIn.builtInKey);
    }
    std::map<std::string, UUID> adopted;
    std::vector<CameraComposition> ordinary;
    for (const auto& composition : compositions) {
        std::optional<std::string> claimed = composition.builtInKey;
        if (!claimed && composition.name == stageMasksName) {
            claimed = std::string(stageMasksBuiltInKey);
        }
        if (claimed && required.contains(*claimed) && !adopted.contains(*claimed)) {
            adopted.emplace(*claimed, composition.id);
            continue;
        }
        auto kept = composition;
        kept.builtInKey.reset();
        ordinary.push_back(std::move(kept));
    }
    std::vector<CameraComposition> result;
    for (auto& builtIn : defaults) {
        if (auto found = adopted.find(*builtIn.builtInKey); found != adopted.end()) {
            builtIn.id = found->second;
        }
        result.push_back(std::move(builtIn));
    }
    result.insert(result.end(), std::make_move_iterator(ordinary.begin()),
                  std::make_move_iterator(ordinary.end()));
    return result;
}

// MARK: Published state

void CompositionStore::setActiveCompositionID(std::optional<UUID> id) {
    publishChange();
    activeCompositionID_ = id;
    if (!isLoading_) {
        save();
    }
}

void CompositionStore::setEnabled(bool enabled) {
    publishChange();
    isEnabled_ = enabled;
    if (!isLoading_) {
        save();
    }
}

void CompositionStore::setSelectedSlotID(std::optional<UUID> id) {
    if (id != selectedSlotID_) {
        publishChange();
        selectedSlotID_ = id;
    }
}

void CompositionStore::setEditing(bool editing) {
    if (editing != isEditing_) {
        publishChange();
        isEditing_ = editing;
    }
}

void CompositionStore::setSlotSelections(CameraReceiver::SlotSelections selections) {
    if (selections != slotSelections_) {
        publishChange();
        slotSelections_ = std::move(selections);
    }
}

void CompositionStore::setCompositions(std::vector<CameraComposition> compositions) {
    publishChange();
    compositions_ = std::move(compositions);
}

// MARK: Derived

const CameraComposition* CompositionStore::activeComposition() const {
    if (compositions_.empty()) {
        return nullptr;
    }
    if (activeCompositionID_) {
        for (const auto& composition : compositions_) {
            if (composition.id == *activeCompositionID_) {
                return &composition;
            }
        }
    }
    return &compositions_.front();
}

CameraComposition* CompositionStore::mutableActiveComposition() {
    return const_cast<CameraComposition*>(std::as_const(*this).activeComposition());
}

std::optional<std::size_t> CompositionStore::activeIndex() const {
    const auto* active = activeComposition();
    if (!active) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(active - compositions_.data());
}

const CompositionSlot* CompositionStore::selectedSlot() const {
    const auto* active = activeComposition();
    if (!selectedSlotID_ || !active) {
        return nullptr;
    }
    for (const auto& slot : active->slots) {
        if (slot.id == *selectedSlotID_) {
            return &slot;
        }
    }
    return nullptr;
}

bool CompositionStore::canDeleteActiveComposition() const {
    const auto* active = activeComposition();
    return active && !active->isBuiltIn() && compositions_.size() > 1;
}

std::int64_t CompositionStore::nextZIndex(const CameraComposition& composition) {
    if (composition.slots.empty()) {
        return 0;
    }
    std::int64_t largest = composition.slots.front().zIndex;
    for (const auto& slot : composition.slots) {
        largest = std::max(largest, slot.zIndex);
    }
    return largest + 1;
}

void CompositionStore::clamp(CompositionSlot& slot) {
    slot.frame.x = clamped(slot.frame.x, -0.5, 1.0);
    slot.frame.y = clamped(slot.frame.y, -0.5, 1.0);
    slot.frame.width = clamped(slot.frame.width, 0.05, 1.5);
    slot.frame.height = clamped(slot.frame.height, 0.05, 1.5);
    slot.opacity = clamped(slot.opacity, 0, 1);
}

// MARK: Operations

void CompositionStore::captureSnapshot() {
    if (!editingSnapshot_) {
        editingSnapshot_ = makePersisted();
    }
}

void CompositionStore::touchActive() {
    if (auto* active = mutableActiveComposition()) {
        active->updatedAt = stamp();
        save();
    }
}

CameraComposition CompositionStore::newComposition(std::string name) const {
    CameraComposition composition;
    composition.id = UUID::random();
    composition.name = std::move(name);
    composition.createdAt = stamp();
    composition.updatedAt = composition.createdAt;
    return composition;
}

void CompositionStore::setActive(const UUID& id) {
    setActiveCompositionID(id);
    std::optional<UUID> first;
    for (const auto& composition : compositions_) {
        if (composition.id == id) {
            if (!composition.slots.empty()) {
                first = composition.slots.front().id;
            }
            break;
        }
    }
    setSelectedSlotID(first);
    save();
}

void CompositionStore::addComposition() {
    captureSnapshot();
    auto composition = newComposition("Composition " + std::to_string(compositions_.size() + 1));
    composition.slots.push_back(makeSlot("Main", {0, 0, 1, 1}, 1, 0, {}, CompositionSlotMode::full,
                                         CompositionBlendMode::sourceOver));
    const UUID id = composition.id;
    const UUID slotID = composition.slots.front().id;
    publishChange();
    compositions_.push_back(std::move(composition));
    setActiveCompositionID(id);
    setSelectedSlotID(slotID);
    setEditing(true);
    save();
}

void CompositionStore::duplicateActiveComposition() {
    captureSnapshot();
    const auto* active = activeComposition();
    if (!active) {
        addComposition();
        return;
    }
    auto copy = newComposition(active->name + " Copy");
    copy.slots = active->slots;
    for (auto& slot : copy.slots) {
        slot.id = UUID::random();
    }
    const UUID id = copy.id;
    const auto firstSlot = copy.slots.empty() ? std::nullopt : std::optional(copy.slots.front().id);
    publishChange();
    compositions_.push_back(std::move(copy));
    setActiveCompositionID(id);
    setSelectedSlotID(firstSlot);
    setEditing(true);
    save();
}

void CompositionStore::deleteActiveComposition() {
    captureSnapshot();
    if (!canDeleteActiveComposition()) {
        return;
    }
    const std::size_t index = *activeIndex();
    publishChange();
    for (const auto& slot : compositions_[index].slots) {
        slotSelections_.erase(slot.id);
    }
    compositions_.erase(compositions_.begin() + static_cast<std::ptrdiff_t>(index));
    const auto& next = compositions_[std::min(index, compositions_.size() - 1)];
    const UUID nextID = next.id;
    const auto firstSlot = next.slots.empty() ? std::nullopt : std::optional(next.slots.front().id);
    setActiveCompositionID(nextID);
    setSelectedSlotID(firstSlot);
    save();
}

void CompositionStore::renameActiveComposition(const std::string& name) {
    captureSnapshot();
    auto* active = mutableActiveComposition();
    if (!active) {
        return;
    }
    auto trimmed = UnicodeText::trimmedWhitespace(name);
    if (trimmed.empty()) {
        return;
    }
    publishChange();
    active->name = std::move(trimmed);
    touchActive();
}

void CompositionStore::addSlot() {
    captureSnapshot();
    auto* active = mutableActiveComposition();
    if (!active) {
        return;
    }
    auto slot = makeSlot("Slot " + std::to_string(active->slots.size() + 1),
                         {0.18, 0.18, 0.42, 0.42}, 1, nextZIndex(*active), {},
                         CompositionSlotMode::full, CompositionBlendMode::sourceOver);
    const UUID id = slot.id;
    publishChange();
    active->slots.push_back(std::move(slot));
    setSelectedSlotID(id);
    touchActive();
}

void CompositionStore::deleteSelectedSlot() {
    captureSnapshot();
    auto* active = mutableActiveComposition();
    if (!selectedSlotID_ || !active) {
        return;
    }
    const UUID deleted = *selectedSlotID_;
    publishChange();
    std::erase_if(active->slots, [&](const auto& slot) { return slot.id == deleted; });
    setSelectedSlotID(active->slots.empty() ? std::nullopt
                                            : std::optional(active->slots.front().id));
    slotSelections_.erase(deleted);
    touchActive();
}

void CompositionStore::updateSlot(const UUID& slotID, const SlotMutation& mutation) {
    captureSnapshot();
    auto* active = mutableActiveComposition();
    if (!active) {
        return;
    }
    auto found = std::find_if(active->slots.begin(), active->slots.end(),
                              [&](const auto& slot) { return slot.id == slotID; });
    if (found == active->slots.end()) {
        return;
    }
    publishChange();
    mutation(*found);
    clamp(*found);
    touchActive();
}

std::optional<std::string> CompositionStore::selectedIdentity(
    const UUID& slotID, const std::vector<std::string>& candidates) const {
    if (candidates.empty()) {
        return std::nullopt;
    }
    if (auto pick = slotSelections_.find(slotID);
        pick != slotSelections_.end() &&
        std::find(candidates.begin(), candidates.end(), pick->second) != candidates.end()) {
        return pick->second;
    }
    return candidates.front();
}

void CompositionStore::selectCamera(int offset, const UUID& slotID,
                                    const std::vector<std::string>& candidates) {
    if (candidates.empty()) {
        if (slotSelections_.contains(slotID)) {
            publishChange();
            slotSelections_.erase(slotID);
        }
        return;
    }
    const auto current = selectedIdentity(slotID, candidates);
    const auto at = std::find(candidates.begin(), candidates.end(), *current);
    const auto n = static_cast<std::int64_t>(candidates.size());
    const std::int64_t i = at == candidates.end() ? 0 : at - candidates.begin();
    const std::int64_t next = ((i + offset) % n + n) % n;
    publishChange();
    slotSelections_[slotID] = candidates[static_cast<std::size_t>(next)];
}

void CompositionStore::beginEditing() {
    captureSnapshot();
    setEditing(true);
}

void CompositionStore::saveEditing() {
    editingSnapshot_.reset();
    setEditing(false);
    save();
}

void CompositionStore::cancelEditing() {
    if (!editingSnapshot_) {
        setEditing(false);
        return;
    }
    isLoading_ = true;
    apply(*editingSnapshot_);
    std::set<UUID> slotIDs;
    for (const auto& composition : compositions_) {
        for (const auto& slot : composition.slots) {
            slotIDs.insert(slot.id);
        }
    }
    auto selections = slotSelections_;
    std::erase_if(selections, [&](const auto& entry) { return !slotIDs.contains(entry.first); });
    setSlotSelections(std::move(selections));
    isLoading_ = false;
    editingSnapshot_.reset();
    setEditing(false);
    save();
}

}  // namespace lumetra
