#pragma once

#include "UVC/UVCCamera.h"
#include "UVC/UVCRequestCodec.h"
#include "UVC/UVCTransport.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumetra::testing {

// A UVC device behind the transport seam: per control its range and value, scripted failures,
// and every request that reached it. The layout puts the camera terminal at 1 and the
// processing unit at 2 on interface 0. Thread safe.
struct FakeUVCDevice {
    std::map<UVCControlKind, UVCControlRange> ranges;  // for aeMode: res and def only
    std::map<UVCControlKind, std::int64_t> values;
    std::map<UVCControlKind, UVCError> setFailures;
    std::map<UVCControlKind, UVCError> getFailures;  // every GET of that control

    mutable std::mutex lock;
    std::vector<UVCRequestCodec::Request> requests;
    std::vector<std::pair<UVCControlKind, std::int64_t>> writes;
    int opens = 0;

    // All five controls when every bit is set: auto-exposure modes 9 (default 8), exposure
    // 1–5000 (default 156), gain 0–255, brightness −64–64, backlight 0–2.
    static std::shared_ptr<FakeUVCDevice> webcam();
    UVCControlLayout layout(std::uint32_t cameraControls = 0x0A,
                            std::uint32_t processingControls = 0x0301) const;
    std::unique_ptr<UVCCamera> open(std::uint32_t cameraControls = 0x0A,
                                    std::uint32_t processingControls = 0x0301);
    std::size_t requestCount() const;
    std::vector<std::pair<UVCControlKind, std::int64_t>> writesMade() const;
};

std::unique_ptr<UVCTransport> makeFakeUVCTransport(std::shared_ptr<FakeUVCDevice> device);

}  // namespace lumetra::testing
