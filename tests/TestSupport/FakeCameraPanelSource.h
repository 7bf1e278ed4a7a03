/*
 * Stands in for the receiver behind a camera panel, with public fields as its whole state. Getters
 * read those fields back, and many of the actions add a line of text to calls, in order, which a
 * test can compare. Some actions also change the fields and publish a change, while others are
 * recorded and do nothing more. Setting a field directly tells no listener; changed() does that.
 */
#pragma once

#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Receiver/CameraPanelSource.h"

#include <algorithm>

namespace lumetra::testing {

// A panel source whose facts a test sets directly; the calls are recorded and act on the facts
// as a receiver would (forgetting a "camera-" identity blocks it).
class FakeCameraPanelSource final : public CameraPanelSource {
public:
    std::vector<Slot> slotList;
    std::set<std::string> blocked;
    std::set<std::string> connected;
    std::optional<std::string> active;
    std::vector<std::string> mix;
    std::set<std::string> paused;
    std::set<std::string> unavailable;  // canReceiveFrames false
    std::map<std::string, SourceStatus> statuses;
    std::map<std::string, CameraBatteryInfo> batteries;
    std::map<std::string, CameraStreamHealth> healths;
    std::set<std::string> weak;
    std::map<std::string, CameraRoleCoordinator::CameraRole> roles;
    std::optional<std::string> pinned;
    std::map<std::string, std::string> hubWarnings;
    std::shared_ptr<CameraThumbnailStore> thumbnails;
    // Not owned: the test keeps the controls alive for as long as the panel may ask for them.
    CameraExposureControls* exposure = nullptr;
    std::string statusLine;
    bool compositions = false;
    std::vector<std::string> compositionSlots;
    std::vector<std::string> candidates;
    std::map<std::string, std::string> slotSelections;
    std::optional<std::string> selectedSlot;
    // Entries are a word, mostly followed by the identity, such as "pause camera-1". Slot
    // selections and status texts are not entered here; they are found in their own fields.
    std::vector<std::string> calls;

    // Builds a slot without adding it to slotList; the test does that. The tags are kept as given,
    // not normalized as updateCameraMetadata does.
    static Slot makeSlot(std::string identity, std::string name,
                         CameraSourceKind kind = CameraSourceKind::wifi,
                         std::vector<std::string> tags = {}) {
        Slot slot;
        slot.identity = std::move(identity);
        slot.displayName = std::move(name);
        slot.sourceKind = kind;
        slot.tags = std::move(tags);
        return slot;
    }
    // To be called after setting fields by hand, so that listeners read them again.
    void changed() { publishChange(); }

    std::vector<Slot> slots() const override { return slotList; }
    // Gives a copy, so changing the result does not change slotList. Were an identity listed
    // twice, the first would be found.
    std::optional<Slot> slot(const std::string& identity) const override {
        for (const auto& slot : slotList) {
            if (slot.identity == identity) {
                return slot;
            }
        }
        return std::nullopt;
    }
    std::set<std::string> blockedIdentities() const override { return blocked; }
    // Uses the store's own rule on the listed slots, so the tags need no field of their own.
    std::vector<std::string> allTags() const override {
        return PairedDevicesStore::allTags(slotList);
    }
    std::set<std::string> connectedIdentities() const override { return connected; }
    std::optional<std::string> activeCameraIdentity() const override { return active; }
    std::vector<std::string> activeCameraIdentities() const override { return mix; }
    std::set<std::string> pausedIdentities() const override { return paused; }
    // Either set is enough to stop frames: a paused camera gives false even when it is not in
    // unavailable. An identity in neither gives true, whether or not it has a slot.
    bool canReceiveFrames(const std::string& identity) const override {
        return !unavailable.contains(identity) && !paused.contains(identity);
    }
    std::map<std::string, SourceStatus> sourceStatusByIdentity() const override { return statuses; }
    std::map<std::string, CameraBatteryInfo> batteryByIdentity() const override {
        return batteries;
    }
    std::map<std::string, CameraStreamHealth> streamHealthByIdentity() const override {
        return healths;
    }
    std::set<std::string> weakCameraIdentities() const override { return weak; }
    CameraRoleCoordinator::CameraRole cameraRole(const std::string& identity) const override {
        auto found = roles.find(identity);
        // A camera without an entry counts as fixed, so a test names just the roles that differ.
        return found == roles.end() ? CameraRoleCoordinator::CameraRole::fixed : found->second;
    }
    std::optional<std::string> pinnedIdentity() const override { return pinned; }
    std::optional<std::string> sharedHubWarning(const std::string& identity) const override {
        auto found = hubWarnings.find(identity);
        return found == hubWarnings.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::string> clientVersion(const std::string&) const override {
        return std::nullopt;
    }
    std::shared_ptr<CameraThumbnailStore> cameraThumbnails() const override { return thumbnails; }
    CameraExposureControls* usbCameraControls() const override { return exposure; }
    std::string status() const override { return statusLine; }
    bool compositionsEnabled() const override { return compositions; }
    std::vector<std::string> compositionSlotIDs() const override { return compositionSlots; }
    // The slot asked for is ignored: every slot is offered the same candidates.
    std::vector<std::string> slotCandidates(const std::string&) const override {
        return candidates;
    }
    // Kept by slot, so a second choice for a slot replaces the first. It is neither recorded in
    // calls nor published.
    void setSlotSelection(const std::string& slotID, const std::string& identity) override {
        slotSelections[slotID] = identity;
    }
    void setSelectedSlotID(const std::string& slotID) override { selectedSlot = slotID; }
    // Pairing is reported as not available, yet openPairing() still records a call made
    // regardless.
    bool canOpenPairing() const override { return false; }
    void openPairing() override { calls.push_back("openPairing"); }

    void setCameraProgram(const std::vector<std::string>& identities,
                          const std::optional<std::string>& primary,
                          CameraTransition transition) override {
        // The transition is written as its number: primary camera-1 with a transition of value 0
        // gives "program camera-1 0". Without a primary the name is empty and two spaces remain,
        // as in "program  0".
        calls.push_back("program " + (primary ? *primary : "") + " " +
                        std::to_string(int(transition)));
        // Both fields are set before the change is published, so a listener that reads them then
        // gets the new program.
        mix = identities;
        active = primary;
        publishChange();
    }
    void clearActiveCameraState() override {
        calls.push_back("clear");
        active.reset();
        mix.clear();
        publishChange();
    }
    // Recorded alone: mix stays as it was and nothing is published. A test that wants the camera
    // in the mix sets mix itself and calls changed(). The same holds for pausing and paused below.
    void toggleCameraInMix(const std::string& identity) override {
        calls.push_back("mix " + identity);
    }
    void togglePauseCamera(const std::string& identity) override {
        calls.push_back("pause " + identity);
    }
    void deleteCamera(const std::string& identity) override {
        calls.push_back("delete " + identity);
        publishChange();
        std::erase_if(slotList, [&](const Slot& slot) { return slot.identity == identity; });
        connected.erase(identity);
        // Deleting camera-7 puts it in blocked, while an identity such as usb-1 just leaves the
        // list and the connected set.
        if (identity.starts_with("camera-")) {
            blocked.insert(identity);
        }
    }
    void updateCameraMetadata(const std::string& identity, const std::string& displayName,
                              const std::vector<std::string>& tags) override {
        calls.push_back("update " + identity);
        publishChange();
        for (auto& slot : slotList) {
            if (slot.identity == identity) {
                // An empty name keeps the present one, but the tags are replaced in either case.
                // An identity without a slot is recorded and changes no slot.
                if (!displayName.empty()) {
                    slot.displayName = displayName;
                }
                slot.tags = Slot::normalizedTags(tags);
            }
        }
    }
    void setCameraRole(CameraRoleCoordinator::CameraRole role,
                       const std::string& identity) override {
        calls.push_back("role " + identity);
        roles[identity] = role;
        publishChange();
    }
    void scanUSBCameras() override { calls.push_back("scanUSB"); }
    // Recorded as "scanComputer", not under the method's name, so a test must look for that text.
    void scanMacHostCameras() override { calls.push_back("scanComputer"); }
    void unblockCamera(const std::string& identity) override {
        calls.push_back("unblock " + identity);
        publishChange();
        blocked.erase(identity);
    }
    void setStatus(std::string status) override {
        publishChange();
        statusLine = std::move(status);
    }
};

}  // namespace lumetra::testing
