/*
 * Derives the cameras card's rows, counts and texts from the panel source and runs the card's
 * commands against it. The model itself keeps only view state: the selection, the editing and
 * pointer flags, the last slot count and whether a scan was started. Everything else is read anew
 * on each call, so slotsChanged() has to be called when the list changes to keep the selection in
 * step. Bulk texts and bulk forgetting both go through selectedListed(), so they agree on which
 * cameras are meant.
 */
#include "UI/Cameras/CamerasCardModel.h"

#include "UI/Cameras/BlockedCameraList.h"

#include <algorithm>

namespace lumetra {

std::vector<std::string> CamerasCardModel::slotOrder() const {
    std::vector<std::string> order;
    for (const auto& slot : source_.slots()) {
        order.push_back(slot.identity);
    }
    return order;
}

int CamerasCardModel::onlineCameraCount() const {
    const auto connected = source_.connectedIdentities();
    int count = 0;
    // Walks the slots rather than the connected set, so a connected identity without a slot is not
    // counted and the result cannot exceed the number of slots.
    for (const auto& identity : slotOrder()) {
        count += connected.contains(identity) ? 1 : 0;
    }
    return count;
}

std::string CamerasCardModel::countText() const {
    return std::to_string(onlineCameraCount()) + "/" + std::to_string(source_.slots().size()) +
           " online";
}

std::vector<CameraRowModel> CamerasCardModel::rows() const {
    // The facts shared by all rows are fetched once before the loop; only the queries that take an
    // identity run per row.
    const auto connected = source_.connectedIdentities();
    const auto active = source_.activeCameraIdentity();
    const auto mix = source_.activeCameraIdentities();
    const auto paused = source_.pausedIdentities();
    const auto statuses = source_.sourceStatusByIdentity();
    const auto batteries = source_.batteryByIdentity();
    const auto healths = source_.streamHealthByIdentity();
    const auto weak = source_.weakCameraIdentities();
    const auto pinned = source_.pinnedIdentity();
    const auto thumbnails = source_.cameraThumbnails();
    const bool compositions = source_.compositionsEnabled();
    const bool exposure = source_.usbCameraControls() != nullptr;
    // Gives a copy of the mapped value, or an empty optional when the identity has no entry.
    auto entry = [](const auto& map, const std::string& key) {
        auto found = map.find(key);
        return found == map.end() ? std::nullopt : std::optional(found->second);
    };
    std::vector<CameraRowModel> rows;
    for (const auto& slot : source_.slots()) {
        const auto& id = slot.identity;
        CameraRowModel row;
        row.slot = slot;
        row.isSelected = selection.identities.contains(id);
        // The row holds a bare pointer and does not keep the store alive.
        row.thumbnailStore = thumbnails.get();
        row.isOnline = connected.contains(id);
        // A connected camera counts as available even when canReceiveFrames() says no.
        row.isAvailable = source_.canReceiveFrames(id) || row.isOnline;
        row.isActive = active == id;
        row.isInMix = std::find(mix.begin(), mix.end(), id) != mix.end();
        row.isPaused = paused.contains(id);
        row.compositionsEnabled = compositions;
        row.sourceStatus = entry(statuses, id);
        row.battery = entry(batteries, id);
        row.streamHealth = entry(healths, id);
        row.role = source_.cameraRole(id);
        row.isPinned = pinned == id;
        row.hubWarning = source_.sharedHubWarning(id);
        row.health = weak.contains(id) ? CameraHealth::weak : CameraHealth::ok;
        row.hasExposureControls = exposure;
        rows.push_back(std::move(row));
    }
    return rows;
}

CamerasCardModel::SelectionControl CamerasCardModel::selectionControl() const {
    // Forgetting in bulk needs two listed members. With three slots, two of them online and one
    // selected, this test fails and the next one offers selectOffline.
    if (selectedListed().size() >= 2) {
        return SelectionControl::forget;
    }
    const auto count = source_.slots().size();
    if (count >= 2 && std::size_t(onlineCameraCount()) < count) {
        return SelectionControl::selectOffline;
    }
    return SelectionControl::none;
}

std::string CamerasCardModel::forgetButtonTitle() const {
    return "Forget " + std::to_string(selectedListed().size()) + " Cameras…";
}

std::string CamerasCardModel::forgetButtonHelp() const {
    return "Forget the " + std::to_string(selectedListed().size()) +
           " selected cameras (Esc clears the selection)";
}

std::string CamerasCardModel::bulkForgetTitle() const {
    return "Forget " + std::to_string(selectedListed().size()) + " cameras?";
}

std::string CamerasCardModel::bulkForgetMessage() const {
    const auto selected = selectedListed();
    const auto active = source_.activeCameraIdentity();
    const auto mix = source_.activeCameraIdentities();
    int paired = 0;
    bool program = false;
    for (const auto& id : selected) {
        paired += id.starts_with("camera-") ? 1 : 0;
        // A camera in the mix counts as on program too, not just the active one.
        program = program || active == id || std::find(mix.begin(), mix.end(), id) != mix.end();
    }
    return CameraSelection::forgetMessage(int(selected.size()), paired, program);
}

void CamerasCardModel::handleSelectClick(CameraSelectionClick click, const std::string& identity) {
    if (click == CameraSelectionClick::extend) {
        selection.extend(identity, slotOrder());
    } else {
        selection.toggle(identity);
    }
}

void CamerasCardModel::selectOffline() {
    const auto connected = source_.connectedIdentities();
    // Starts from a fresh selection, so the old members and the anchor are dropped; a Shift-click
    // afterwards selects only the clicked row.
    CameraSelection offline;
    for (const auto& identity : slotOrder()) {
        if (!connected.contains(identity)) {
            offline.identities.insert(identity);
        }
    }
    selection = offline;
}

void CamerasCardModel::forgetSelected() {
    // The loop runs over a separate list of identities, so deleting a camera cannot disturb it
    // even if the slots or the selection change on the way.
    for (const auto& identity : selectedListed()) {
        source_.deleteCamera(identity);
    }
    // Clears the anchor as well as the members.
    selection = {};
}

void CamerasCardModel::switchToCamera(const std::string& identity, CameraTransition transition) {
    if (source_.compositionsEnabled()) {
        const auto slots = source_.compositionSlotIDs();
        // The slot is assigned only when the composition has exactly one and the camera is among
        // its candidates. With several slots the target would be ambiguous, so they are left
        // alone.
        if (slots.size() == 1) {
            const auto candidates = source_.slotCandidates(slots.front());
            if (std::find(candidates.begin(), candidates.end(), identity) != candidates.end()) {
                source_.setSlotSelection(slots.front(), identity);
                source_.setSelectedSlotID(slots.front());
            }
        }
    }
    // Runs with or without compositions. A camera that cannot receive frames clears the active
    // state instead of leaving the previous camera on program.
    if (source_.canReceiveFrames(identity)) {
        source_.setCameraProgram({identity}, identity, transition);
    } else {
        source_.clearActiveCameraState();
    }
}

void CamerasCardModel::slotsChanged() {
    const auto order = slotOrder();
    // Compares lengths only: one camera replaced by another between two calls does not trim,
    // though selectedListed() still filters out the one that left. The count starts at 0, so the
    // first call with slots trims.
    if (order.size() != lastSlotCount_) {
        selection.trim(order);
    }
    lastSlotCount_ = order.size();
}

void CamerasCardModel::readmit(const std::string& identity) {
    source_.unblockCamera(identity);
    source_.setStatus(BlockedCameraList::readmittedStatus(identity));
}

void CamerasCardModel::scanUSB() {
    // Set before the scan runs and never cleared, so scanNotice() may answer from then on.
    scanned_ = true;
    source_.scanUSBCameras();
}

void CamerasCardModel::scanComputer() {
    scanned_ = true;
    source_.scanMacHostCameras();
}

std::optional<std::string> CamerasCardModel::scanNotice() const {
    if (!scanned_) {
        return std::nullopt;
    }
    std::string status = source_.status();
    // The status text also carries other messages, such as the one readmit() sets, so only texts
    // beginning with one of these count as a scan's answer. They must match the wording the scans
    // use, or the notice stays empty.
    for (std::string_view answer :
         {"No USB cameras found", "USB scan found", "No built-in camera found",
          "Built-in scan found", "Camera access denied"}) {
        if (status.starts_with(answer)) {
            return status;
        }
    }
    return std::nullopt;
}

void CamerasCardModel::readmitAll() {
    // Each camera sets its own status, so the last one in sorted order is set last.
    for (const auto& identity : BlockedCameraList::sorted(source_.blockedIdentities())) {
        readmit(identity);
    }
}

bool CamerasCardModel::handleKey(const Key& key, bool focusInTextField) {
    if (!pointerOverList || editingIdentity || focusInTextField) {
        return false;
    }
    if (key.escape && !key.control && !key.otherModifiers) {
        // With nothing selected, Escape is not consumed and stays available to other handlers.
        if (selection.identities.empty()) {
            return false;
        }
        selection = {};
        return true;
    }
    if (key.control && !key.otherModifiers && key.text == "a") {
        const auto order = slotOrder();
        selection.identities = {order.begin(), order.end()};
        // The first row becomes the anchor, so after Ctrl+A a Shift-click on the third row leaves
        // rows one to three selected. An empty list still consumes the key.
        selection.anchor = order.empty() ? std::nullopt : std::optional(order.front());
        return true;
    }
    return false;
}

}  // namespace lumetra
