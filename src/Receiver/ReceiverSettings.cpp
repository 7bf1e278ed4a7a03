/*
 * Adapts the room receiver and the paired-device store to what the settings ask for. Either
 * pointer may be null: the queries that need it then give an empty result, and a network change
 * does nothing. Capture sizes are not offered here, so their getters are empty and the setter
 * drops its argument.
 */
#include "Receiver/ReceiverSettings.h"

#include "Pairing/PairedDevicesStore.h"
#include "Receiver/RoomReceiver.h"

namespace lumetra {

namespace {

class LocalReceiverSettings final : public ReceiverSettings {
public:
    LocalReceiverSettings(std::shared_ptr<RoomReceiver> receiver,
                          std::shared_ptr<PairedDevicesStore> paired)
        : receiver_(std::move(receiver)), paired_(std::move(paired)) {}

    std::vector<CameraCaptureOption> availableCaptureOptions() const override { return {}; }
    std::optional<CameraCaptureOption> selectedCapture() const override { return std::nullopt; }
    void setSelectedCapture(std::optional<CameraCaptureOption>) override {}
    void handleNetworkChange() override {
        if (receiver_) {
            receiver_->handleNetworkChange();
        }
    }

    std::set<std::string, std::less<>> connectedIdentities() const override {
        return receiver_ ? receiver_->connectedIdentities() : std::set<std::string, std::less<>>{};
    }
    std::optional<std::string> pairedName(const std::string& identity) const override {
        if (!paired_) {
            return std::nullopt;
        }
        // Null for an identity that is not paired. The name is copied out, so the result does not
        // depend on how long the slot lives.
        const auto* slot = paired_->slot(identity);
        return slot ? std::optional(slot->displayName) : std::nullopt;
    }
    std::optional<std::string> lanIP() const override {
        // The network is asked about first, so without one the answer is none, whatever address
        // the receiver would give.
        if (!receiver_ || !receiver_->hasNetwork()) {
            return std::nullopt;
        }
        return receiver_->lanIP();
    }

private:
    std::shared_ptr<RoomReceiver> receiver_;
    std::shared_ptr<PairedDevicesStore> paired_;
};

}  // namespace

std::unique_ptr<ReceiverSettings> ReceiverSettings::local(
    std::shared_ptr<RoomReceiver> receiver, std::shared_ptr<PairedDevicesStore> paired) {
    return std::make_unique<LocalReceiverSettings>(std::move(receiver), std::move(paired));
}

}  // namespace lumetra
