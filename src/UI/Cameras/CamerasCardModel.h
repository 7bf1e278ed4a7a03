#pragma once

#include "Receiver/CameraPanelSource.h"
#include "UI/Cameras/CameraRowModel.h"
#include "UI/Cameras/CameraSelection.h"

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The cameras card's view state and the operations its controls run, over the panel source.
// Main thread.
class CamerasCardModel {
public:
    explicit CamerasCardModel(CameraPanelSource& source) : source_(source) {}

    CameraPanelSource& source() const { return source_; }

    // --- Derived values ---
    std::vector<std::string> slotOrder() const;
    int onlineCameraCount() const;
    std::string countText() const;
    std::vector<CameraRowModel> rows() const;

    enum class SelectionControl { none, forget, selectOffline };
    SelectionControl selectionControl() const;
    // The selected identities still listed, in list order.
    std::vector<std::string> selectedListed() const { return selection.ordered(slotOrder()); }
    std::string forgetButtonTitle() const;
    std::string forgetButtonHelp() const;
    std::string bulkForgetTitle() const;
    std::string bulkForgetMessage() const;

    // --- Operations ---
    void handleSelectClick(CameraSelectionClick click, const std::string& identity);
    void selectOffline();
    void forgetSelected();
    void switchToCamera(const std::string& identity, CameraTransition transition);
    // Drops the members that left when the number of slots changed; call on every change.
    void slotsChanged();
    void readmit(const std::string& identity);
    void readmitAll();
    // The card's two scans; their answer shows as the scan notice.
    void scanUSB();
    void scanComputer();
    // The receiver's answer to the card's last scan ("No USB cameras found", what it found, or
    // why it could not look), once it has one; none before a scan.
    std::optional<std::string> scanNotice() const;

    // The card's key filter, with the pointer over the list and no sheet open. Returns whether
    // the key was consumed. modifiers: any modifier flag at all (Caps Lock and the keypad
    // included) besides those named.
    struct Key {
        bool escape = false;
        std::string text;  // the characters ignoring modifiers
        bool control = false;
        bool otherModifiers = false;
    };
    bool handleKey(const Key& key, bool focusInTextField);

    // --- View state ---
    CameraSelection selection;
    std::optional<std::string> editingIdentity;
    bool pointerOverList = false;
    bool blockedExpanded = false;

private:
    CameraPanelSource& source_;
    std::size_t lastSlotCount_ = 0;
    bool scanned_ = false;
};

}  // namespace lumetra
