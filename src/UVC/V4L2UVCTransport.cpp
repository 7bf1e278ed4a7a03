/*
 * Answers UVC class requests through a V4L2 video node. controlRequest works out which control the
 * selector and entity mean, read or write makes the matching V4L2 call, and values cross the
 * boundary as the codec's little-endian bytes. The auto-exposure mode is also translated between
 * UVC mode bits and V4L2 menu entries. The lock guards the device pointer and the closed flag;
 * each request works on its own shared reference, so close() can run at the same time.
 */
#include "UVC/V4L2UVCTransport.h"

#include "Platform/Runtime/Log.h"
#include "UVC/UVCRequestCodec.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>

namespace lumetra {

namespace {

std::string errnoText(int code) {
    return std::strerror(code);
}

}  // namespace

std::uint32_t V4L2UVCTransport::controlID(UVCControlKind kind) {
    switch (kind) {
        case UVCControlKind::aeMode:
            return V4L2_CID_EXPOSURE_AUTO;
        case UVCControlKind::exposureTimeAbsolute:
            return V4L2_CID_EXPOSURE_ABSOLUTE;
        case UVCControlKind::gain:
            return V4L2_CID_GAIN;
        case UVCControlKind::brightness:
            return V4L2_CID_BRIGHTNESS;
        case UVCControlKind::backlightCompensation:
            return V4L2_CID_BACKLIGHT_COMPENSATION;
    }
    return 0;
}

// Menu entries of V4L2_CID_EXPOSURE_AUTO: auto 0, manual 1, shutter priority 2, aperture
// priority 3.
std::optional<std::uint32_t> V4L2UVCTransport::menuIndex(std::int64_t modeBit) {
    // The two numberings run in different orders: bit 1 is entry 1, bit 2 is entry 0, bit 4 is
    // entry 2 and bit 8 is entry 3. A combination of bits, such as 6, has no entry.
    switch (modeBit) {
        case UVCAEMode::automatic:
            return V4L2_EXPOSURE_AUTO;
        case UVCAEMode::manual:
            return V4L2_EXPOSURE_MANUAL;
        case UVCAEMode::shutterPriority:
            return V4L2_EXPOSURE_SHUTTER_PRIORITY;
        case UVCAEMode::aperturePriority:
            return V4L2_EXPOSURE_APERTURE_PRIORITY;
        default:
            return std::nullopt;
    }
}

// Inverts menuIndex by trying each of the four bits, so the mapping is written down once. Entry 3
// gives 8; an entry outside 0 to 3 gives nullopt.
std::optional<std::int64_t> V4L2UVCTransport::modeBit(std::int64_t menuIndex) {
    for (auto bit : {UVCAEMode::manual, UVCAEMode::automatic, UVCAEMode::shutterPriority,
                     UVCAEMode::aperturePriority}) {
        // The class name is needed because the parameter hides the function of the same name.
        if (V4L2UVCTransport::menuIndex(bit) == std::optional(std::uint32_t(menuIndex))) {
            return bit;
        }
    }
    return std::nullopt;
}

UVCResult<std::unique_ptr<V4L2UVCTransport>> V4L2UVCTransport::open(
    V4L2DeviceOpener& opener, const std::string& devicePath, const UVCControlLayout& layout) {
    auto opened = opener.open(devicePath);
    if (!opened) {
        const auto text = errnoText(opened.error().code);
        Log::uvc.error("IOUSBHostDevice init failed: {}", text);
        // A busy node gets its own error kind, so callers can tell a camera in use from one that
        // failed to open.
        if (opened.error().code == EBUSY) {
            return std::unexpected(UVCError::exclusiveAccess());
        }
        return std::unexpected(UVCError::transport("cannot open USB device: " + text));
    }
    // Shared ownership lets a running request keep the device alive after close() has dropped the
    // member.
    std::shared_ptr<V4L2Device> device = std::move(*opened);
    return std::unique_ptr<V4L2UVCTransport>(new V4L2UVCTransport(std::move(device), layout));
}

// Asks the node about each control once. One that the driver does not know or has disabled stays
// out of present_, whatever the descriptors claim.
V4L2UVCTransport::V4L2UVCTransport(std::shared_ptr<V4L2Device> device, UVCControlLayout layout)
    : layout_(layout), device_(std::move(device)) {
    for (auto kind : allUVCControlKinds) {
        auto info = device_->queryControl(controlID(kind));
        if (info && !info->disabled) {
            present_.insert(kind);
        }
    }
}

V4L2UVCTransport::~V4L2UVCTransport() {
    close();
}

// May be called again, as the destructor does after an explicit close: the second call just moves
// out an empty pointer.
void V4L2UVCTransport::close() {
    std::shared_ptr<V4L2Device> device;
    {
        std::lock_guard guard(lock_);
        // The flag and the pointer change under one lock, so a request sees either a closed
        // transport or a device it can use.
        closed_ = true;
        device = std::move(device_);
    }
    // Freed here, outside the lock (or by a request still holding it).
}

// Logs a failure and turns its errno into an error. Requests rejected here before they reach the
// device also come through it, with codes such as EINVAL or ERANGE.
UVCError V4L2UVCTransport::failure(std::uint8_t request, int code) {
    const auto text = errnoText(code);
    Log::uvc.error("control request 0x{:x} failed: {}", request, text);
    if (code == EBUSY) {
        return UVCError::exclusiveAccess();
    }
    return UVCError::transport("USB control request failed: " + text);
}

UVCResult<std::vector<std::uint8_t>> V4L2UVCTransport::controlRequest(
    std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
    int length, const std::optional<std::vector<std::uint8_t>>& data) {
    std::shared_ptr<V4L2Device> device;
    {
        // Held just long enough to copy the pointer, not during the device call, so close() does
        // not wait for a slow request.
        std::lock_guard guard(lock_);
        if (closed_) {
            return std::unexpected(UVCError::transport("camera handle already closed"));
        }
        device = device_;
    }
    // A USB control transfer has a 16-bit length field, so 65535 is the limit.
    if (length < 0 || length > 65535) {
        return std::unexpected(failure(request, EINVAL));
    }
    // Which control: selector and entity, against the layout's terminal and unit.
    const std::uint8_t selector = std::uint8_t(value >> 8);
    const std::uint8_t entity = std::uint8_t(index >> 8);
    const std::uint8_t interface = std::uint8_t(index & 0xff);
    std::optional<UVCControlKind> kind;
    // Undoes the codec's packing. With terminal 1 and unit 2, value 0x0400 means exposure when the
    // index is 0x0100 and gain when it is 0x0200.
    if (interface == layout_.vcInterfaceNumber) {
        for (auto candidate : allUVCControlKinds) {
            const auto& a = attributes(candidate);
            const auto& id = a.entity == UVCControlAttributes::Entity::cameraTerminal
                                 ? layout_.cameraTerminalID
                                 : layout_.processingUnitID;
            // An entity missing from the layout is an empty optional, which never equals a number,
            // so its controls cannot match.
            if (id == entity && a.selector == selector) {
                kind = candidate;
                break;
            }
        }
    }
    if (!kind) {
        return std::unexpected(failure(request, EINVAL));
    }
    // Zero-filled, so a payload or reply shorter than length is padded with zeros.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    // Bit 7 of the request type is the direction: 0xA1 reads from the device and 0x21 writes to
    // it.
    const bool deviceToHost = (requestType & 0x80) != 0;
    if (!deviceToHost) {
        if (request != UVCRequestCodec::setCur) {
            return std::unexpected(failure(request, EINVAL));
        }
        if (data) {
            std::copy_n(data->begin(), std::min(data->size(), buffer.size()), buffer.begin());
        }
        auto decoded = UVCRequestCodec::decode(buffer, *kind);
        // Fails when length is below the control's size, such as 1 byte for the 2-byte gain. Short
        // data alone does not fail, as the buffer already has the full length.
        if (!decoded) {
            return std::unexpected(failure(request, EINVAL));
        }
        auto written = write(*device, *kind, *decoded);
        if (!written) {
            return std::unexpected(written.error());
        }
        return std::vector<std::uint8_t>{};
    }
    auto read = this->read(*device, *kind, request);
    if (!read) {
        return std::unexpected(read.error());
    }
    const auto bytes = UVCRequestCodec::encode(*read, *kind);
    std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
    return buffer;
}

UVCResult<std::int64_t> V4L2UVCTransport::read(V4L2Device& device, UVCControlKind kind,
                                               std::uint8_t request) {
    const std::uint32_t id = controlID(kind);
    if (request == UVCRequestCodec::getInfo) {
        return 0x03;  // supports GET and SET
    }
    if (request == UVCRequestCodec::getCur) {
        auto current = device.getControl(id);
        if (!current) {
            return std::unexpected(failure(request, current.error().code));
        }
        if (kind != UVCControlKind::aeMode) {
            return *current;
        }
        // The driver reports a menu entry, but callers expect a mode bit: entry 3 is returned as
        // 8. An entry without a bit is reported as ERANGE.
        auto bit = modeBit(*current);
        if (!bit) {
            return std::unexpected(failure(request, ERANGE));
        }
        return *bit;
    }
    auto info = device.queryControl(id);
    if (!info) {
        return std::unexpected(failure(request, info.error().code));
    }
    // Ordinary controls use the node's limits, step and default as they are. The mode control goes
    // on below, because its menu limits are entry numbers and not mode bits.
    if (kind != UVCControlKind::aeMode) {
        switch (request) {
            case UVCRequestCodec::getMin:
                return info->minimum;
            case UVCRequestCodec::getMax:
                return info->maximum;
            case UVCRequestCodec::getRes:
                return info->step;
            case UVCRequestCodec::getDef:
                return info->defaultValue;
            default:
                return std::unexpected(failure(request, EINVAL));
        }
    }
    if (request == UVCRequestCodec::getDef) {
        auto bit = modeBit(info->defaultValue);
        if (!bit) {
            return std::unexpected(failure(request, ERANGE));
        }
        return *bit;
    }
    // The supported modes: the menu entries the node accepts.
    std::int64_t bitmap = 0;
    // The menu can have gaps between its limits, so each entry is queried. Entries 1 and 3 give
    // bits 1 and 8, a bitmap of 9. All four entries have a mode bit, so the dereference below
    // always finds one.
    for (std::int64_t entry = 0; entry <= 3; ++entry) {
        if (entry < info->minimum || entry > info->maximum) {
            continue;
        }
        if (device.queryMenu(id, std::uint32_t(entry))) {
            bitmap |= *modeBit(entry);
        }
    }
    switch (request) {
        case UVCRequestCodec::getRes:
            return bitmap;
        case UVCRequestCodec::getMin:
            // Keeps the lowest set bit: 9 gives 1. With no supported mode the result is 0.
            return bitmap & -bitmap;
        case UVCRequestCodec::getMax: {
            std::int64_t highest = 0;
            // Walks upwards and remembers the last set bit: 9 gives 8, and an empty bitmap gives
            // 0.
            for (std::int64_t bit = 1; bit <= bitmap; bit <<= 1) {
                if (bitmap & bit) {
                    highest = bit;
                }
            }
            return highest;
        }
        default:
            return std::unexpected(failure(request, EINVAL));
    }
}

UVCResult<void> V4L2UVCTransport::write(V4L2Device& device, UVCControlKind kind,
                                        std::int64_t value) {
    std::int64_t v4l2Value = value;
    // The caller passes a mode bit and the driver takes a menu entry, so aperture priority arrives
    // as 8 and is written as 3. A value that is not exactly one known bit is refused before the
    // device is touched.
    if (kind == UVCControlKind::aeMode) {
        auto index = menuIndex(value);
        if (!index) {
            return std::unexpected(UVCError::transport(
                "USB control request failed: no exposure mode for bit " + std::to_string(value)));
        }
        v4l2Value = *index;
    }
    auto set = device.setControl(controlID(kind), std::int32_t(v4l2Value));
    if (!set) {
        // The request code is fixed because SET_CUR is the one request that leads here.
        return std::unexpected(failure(UVCRequestCodec::setCur, set.error().code));
    }
    return {};
}

}  // namespace lumetra
