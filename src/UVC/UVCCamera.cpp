/*
 * Reads and writes camera controls by turning a control kind into a request with UVCRequestCodec
 * and sending it through the transport. get and range both go through read, and read and set first
 * ask supports, so an unsupported kind ends in an error before any control request is sent.
 * Transport errors are passed on unchanged.
 */
#include "UVC/UVCCamera.h"

#include "UVC/UVCRequestCodec.h"

namespace lumetra {

UVCCamera::UVCCamera(std::unique_ptr<UVCTransport> transport, UVCControlLayout layout)
    : transport_(std::move(transport)), layout_(layout) {}

UVCCamera::~UVCCamera() {
    close();
}

std::optional<std::uint8_t> UVCCamera::entityID(UVCControlKind kind) const {
    return attributes(kind).entity == UVCControlAttributes::Entity::cameraTerminal
               ? layout_.cameraTerminalID
               : layout_.processingUnitID;
}

// Needs three things: the layout has an ID for the control's entity, the entity's bitmap has the
// control's bit set, and the transport offers the kind. The shift binds tighter than the &, so bit
// 3 tests mask 0x08.
bool UVCCamera::supports(UVCControlKind kind) const {
    if (!entityID(kind)) {
        return false;
    }
    const auto bitmap = attributes(kind).entity == UVCControlAttributes::Entity::cameraTerminal
                            ? layout_.cameraControls
                            : layout_.processingControls;
    return (bitmap >> attributes(kind).controlBit & 1u) != 0 && transport_->offers(kind);
}

std::set<UVCControlKind> UVCCamera::supported() const {
    std::set<UVCControlKind> kinds;
    for (auto kind : allUVCControlKinds) {
        if (supports(kind)) {
            kinds.insert(kind);
        }
    }
    return kinds;
}

UVCResult<std::int64_t> UVCCamera::read(UVCControlKind kind, std::uint8_t request) {
    if (!supports(kind)) {
        return std::unexpected(UVCError::unsupportedControl(kind));
    }
    // Dereferencing entityID relies on the supports check above, which fails when there is no ID.
    const auto r = UVCRequestCodec::get(request, kind, *entityID(kind), layout_.vcInterfaceNumber);
    auto reply =
        transport_->controlRequest(r.requestType, r.request, r.value, r.index, r.length, r.data);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return UVCRequestCodec::decode(*reply, kind);
}

UVCResult<std::int64_t> UVCCamera::get(UVCControlKind kind) {
    return read(kind, UVCRequestCodec::getCur);
}

UVCResult<UVCControlRange> UVCCamera::range(UVCControlKind kind) {
    UVCControlRange range;
    // The resolution of aeMode is a bitmap of the supported modes, not a step size, so min and max
    // are taken from its lowest and highest set bits: 0x06 gives min 2 and max 4.
    if (kind == UVCControlKind::aeMode) {
        auto res = read(kind, UVCRequestCodec::getRes);
        if (!res) {
            return std::unexpected(res.error());
        }
        auto def = read(kind, UVCRequestCodec::getDef);
        if (!def) {
            return std::unexpected(def.error());
        }
        range.res = *res;
        range.def = *def;
        for (std::int64_t bit = 1; bit <= 128; bit <<= 1) {
            if (range.res & bit) {
                range.min = range.min == 0 ? bit : range.min;
                range.max = bit;
            }
        }
        return range;
    }
    // fields and codes are parallel, so their orders must stay in step. The first failed request
    // ends the loop with its error, and no partly filled range is returned.
    std::int64_t* fields[] = {&range.min, &range.max, &range.res, &range.def};
    const std::uint8_t codes[] = {UVCRequestCodec::getMin, UVCRequestCodec::getMax,
                                  UVCRequestCodec::getRes, UVCRequestCodec::getDef};
    for (int i = 0; i < 4; ++i) {
        auto value = read(kind, codes[i]);
        if (!value) {
            return std::unexpected(value.error());
        }
        *fields[i] = *value;
    }
    return range;
}

UVCResult<void> UVCCamera::set(UVCControlKind kind, std::int64_t value) {
    if (!supports(kind)) {
        return std::unexpected(UVCError::unsupportedControl(kind));
    }
    const auto r = UVCRequestCodec::set(value, kind, *entityID(kind), layout_.vcInterfaceNumber);
    auto reply =
        transport_->controlRequest(r.requestType, r.request, r.value, r.index, r.length, r.data);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return {};
}

void UVCCamera::close() {
    if (transport_) {
        // The pointer is kept, so after an explicit close the destructor calls the transport's
        // close once more.
        transport_->close();
    }
}

}  // namespace lumetra
