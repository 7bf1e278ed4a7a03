#pragma once

#include "Compositions/CameraComposition.h"
#include "Compositions/CompositionProvider.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class SerialQueue;

// The one owner of the compositions, the active one, the on/off switch, the editor's state with
// its undo snapshot and the per-slot camera picks; keeps "compositions.json". The built-in
// "Stage Masks" is restored to its canonical form on every load and cancel. Main thread only;
// every published change notifies through objectWillChange.
class CompositionStore : public ObservableObject, public CompositionProvider {
public:
    struct Persisted {
        std::vector<CameraComposition> compositions;
        std::optional<UUID> activeCompositionID;
        bool isEnabled = false;
        std::int64_t schemaVersion = 1;

        bool operator==(const Persisted&) const = default;
        friend void to_json(nlohmann::json& json, const Persisted& record);
        friend void from_json(const nlohmann::json& json, Persisted& record);
    };

    using File = PersistedJSONFile<Persisted>;
    using SlotMutation = std::function<void(CompositionSlot&)>;

    struct Configuration {
        // The application data folder; the file is directory / "compositions.json".
        std::filesystem::path directory;
        std::shared_ptr<PersistenceHealth> health;
        // Stamps of quarantine copies and health issues.
        WallClock now = systemWallClock();
        // createdAt and updatedAt: always the current time.
        WallClock dateClock = systemWallClock();
        // Writes on a serial queue of the store's, the newest record replacing one still
        // waiting; false writes inside each operation.
        bool writeOnQueue = true;
        // The file in directory when empty.
        std::shared_ptr<PersistedBlobStorage> storage;
    };

    // Loads at once, synchronously; never fails (problems go to the health registry).
    explicit CompositionStore(Configuration configuration);
    ~CompositionStore() override;
    CompositionStore(const CompositionStore&) = delete;
    CompositionStore& operator=(const CompositionStore&) = delete;

    // The built-in compositions with fresh ids and dates (just "Stage Masks").
    std::vector<CameraComposition> defaultCompositions() const;
    // The list with each required built-in at its head in canonical form (ids adopted).
    std::vector<CameraComposition> restoringRequiredBuiltIns(
        const std::vector<CameraComposition>& compositions) const;
    static std::int64_t nextZIndex(const CameraComposition& composition);
    // Frame and opacity into their ranges; not-a-number becomes the lower bound.
    static void clamp(CompositionSlot& slot);

    // Published.
    const std::vector<CameraComposition>& compositions() const { return compositions_; }
    const std::optional<UUID>& activeCompositionID() const { return activeCompositionID_; }
    bool isEnabled() const override { return isEnabled_; }
    bool isEditing() const { return isEditing_; }
    const std::optional<UUID>& selectedSlotID() const { return selectedSlotID_; }
    const CameraReceiver::SlotSelections& slotSelections() const override {
        return slotSelections_;
    }

    // Saved unless loading.
    void setActiveCompositionID(std::optional<UUID> id);
    void setEnabled(bool enabled);
    // Plain assignments, not saved.
    void setSelectedSlotID(std::optional<UUID> id);
    void setEditing(bool editing);
    void setSlotSelections(CameraReceiver::SlotSelections selections);
    void setCompositions(std::vector<CameraComposition> compositions);

    // Derived.
    const CameraComposition* activeComposition() const override;
    std::optional<std::size_t> activeIndex() const;
    const CompositionSlot* selectedSlot() const;
    bool canDeleteActiveComposition() const;
    const std::optional<Persisted>& editingSnapshot() const { return editingSnapshot_; }

    void setActive(const UUID& id);
    void addComposition();
    void duplicateActiveComposition();
    void deleteActiveComposition();
    void renameActiveComposition(const std::string& name);
    void addSlot();
    void deleteSelectedSlot();
    void updateSlot(const UUID& slotID, const SlotMutation& mutation);
    void selectCamera(int offset, const UUID& slotID, const std::vector<std::string>& candidates);
    std::optional<std::string> selectedIdentity(const UUID& slotID,
                                                const std::vector<std::string>& candidates) const;
    void beginEditing();
    void saveEditing();
    void cancelEditing();

    Persisted makePersisted() const;
    // Waits until every queued write has reached the file (quit, tests, benches).
    void flushPersistence();
    const File& file() const { return *file_; }

private:
    struct PendingWrite;

    void load();
    void apply(const Persisted& record);
    void applyDefaults();
    void save();
    void captureSnapshot();
    void touchActive();
    CameraComposition* mutableActiveComposition();
    WallClockTime stamp() const;
    CameraComposition newComposition(std::string name) const;

    WallClock dateClock_;
    std::shared_ptr<File> file_;
    std::shared_ptr<PendingWrite> pending_;
    std::unique_ptr<SerialQueue> writeQueue_;

    std::vector<CameraComposition> compositions_;
    std::optional<UUID> activeCompositionID_;
    bool isEnabled_ = false;
    bool isEditing_ = false;
    std::optional<UUID> selectedSlotID_;
    CameraReceiver::SlotSelections slotSelections_;
    bool isLoading_ = false;
    std::optional<Persisted> editingSnapshot_;
};

}  // namespace lumetra
