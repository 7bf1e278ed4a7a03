/*
 * Plays the USB side of a camera: a control request is matched to a control kind, then answered
 * from or written to the maps of a shared device. open wraps the device in a transport and hands
 * that to a UVCCamera, so tests drive that class itself. The transport holds the device's lock for
 * a whole request. The public maps take no lock of their own, so fill them before requests can
 * come from another thread.
 */
#include "TestSupport/FakeUVCCamera.h"

namespace lumetra::testing {

namespace {

class FakeUVCTransport final : public UVCTransport {
public:
    explicit FakeUVCTransport(std::shared_ptr<FakeUVCDevice> device) : device_(std::move(device)) {}

    UVCResult<std::vector<std::uint8_t>> controlRequest(
        std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
        int length, const std::optional<std::vector<std::uint8_t>>& data) override {
        std::lock_guard guard(device_->lock);
        // Logged before any check, so a stalled or failing request counts too.
        device_->requests.push_back({requestType, request, value, index, length, data});
        std::optional<UVCControlKind> kind;
        for (auto candidate : allUVCControlKinds) {
            const auto& a = attributes(candidate);
            // The selector is the high byte of value and the entity the high byte of index: index
            // 0x0200 asks entity 2, the processing unit.
            const int entity = a.entity == UVCControlAttributes::Entity::cameraTerminal ? 1 : 2;
            if (a.selector == (value >> 8) && entity == (index >> 8)) {
                kind = candidate;
            }
        }
        if (!kind) {
            return std::unexpected(UVCError::transport("USB control request failed: stall"));
        }
        if (request == UVCRequestCodec::setCur) {
            // A scripted failure leaves values and writes as they were.
            if (auto it = device_->setFailures.find(*kind); it != device_->setFailures.end()) {
                return std::unexpected(it->second);
            }
            auto decoded = UVCRequestCodec::decode(*data, *kind);
            device_->values[*kind] = *decoded;
            device_->writes.emplace_back(*kind, *decoded);
            return std::vector<std::uint8_t>{};
        }
        if (auto it = device_->getFailures.find(*kind); it != device_->getFailures.end()) {
            return std::unexpected(it->second);
        }
        // A control without a range gets a default-made entry here, because operator[] inserts
        // one.
        const auto range = device_->ranges[*kind];
        std::int64_t reply = 0;
        switch (request) {
            case UVCRequestCodec::getMin:
                reply = range.min;
                break;
            case UVCRequestCodec::getMax:
                reply = range.max;
                break;
            case UVCRequestCodec::getRes:
                reply = range.res;
                break;
            case UVCRequestCodec::getDef:
                reply = range.def;
                break;
            // The current value answers any request code not named above.
            default:
                reply = device_->values[*kind];
        }
        auto bytes = UVCRequestCodec::encode(reply, *kind);
        // The reply has exactly the length asked for: cut if longer, filled up with zero bytes if
        // shorter.
        bytes.resize(std::size_t(length));
        return bytes;
    }

private:
    std::shared_ptr<FakeUVCDevice> device_;
};

}  // namespace

std::shared_ptr<FakeUVCDevice> FakeUVCDevice::webcam() {
    auto device = std::make_shared<FakeUVCDevice>();
    device->ranges[UVCControlKind::aeMode] = {0, 0, 9, 8};
    device->ranges[UVCControlKind::exposureTimeAbsolute] = {1, 5000, 1, 156};
    device->ranges[UVCControlKind::gain] = {0, 255, 1, 32};
    device->ranges[UVCControlKind::brightness] = {-64, 64, 1, 0};
    device->ranges[UVCControlKind::backlightCompensation] = {0, 2, 1, 1};
    // Each control starts at its default, the last number of its range above.
    device->values = {{UVCControlKind::aeMode, 8},
                      {UVCControlKind::exposureTimeAbsolute, 156},
                      {UVCControlKind::gain, 32},
                      {UVCControlKind::brightness, 0},
                      {UVCControlKind::backlightCompensation, 1}};
    return device;
}

UVCControlLayout FakeUVCDevice::layout(std::uint32_t cameraControls,
                                       std::uint32_t processingControls) const {
    return UVCControlLayout{0, 0x0110, 1, cameraControls, 2, processingControls};
}

std::unique_ptr<UVCCamera> FakeUVCDevice::open(std::uint32_t cameraControls,
                                               std::uint32_t processingControls) {
    // A pointer without ownership: it does not keep the device alive, so the device must outlive
    // the camera returned here.
    std::shared_ptr<FakeUVCDevice> self(std::shared_ptr<FakeUVCDevice>{}, this);
    {
        // The lock ends before the camera is made, since a request during its construction would
        // lock the same non-recursive mutex again.
        std::lock_guard guard(lock);
        ++opens;
    }
    return std::make_unique<UVCCamera>(makeFakeUVCTransport(self),
                                       layout(cameraControls, processingControls));
}

std::size_t FakeUVCDevice::requestCount() const {
    std::lock_guard guard(lock);
    return requests.size();
}

std::vector<std::pair<UVCControlKind, std::int64_t>> FakeUVCDevice::writesMade() const {
    std::lock_guard guard(lock);
    return writes;
}

std::unique_ptr<UVCTransport> makeFakeUVCTransport(std::shared_ptr<FakeUVCDevice> device) {
    return std::make_unique<FakeUVCTransport>(std::move(device));
}

}  // namespace lumetra::testing
