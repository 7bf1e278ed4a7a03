/*
 * Picks a camera's capture format and rate, and works out which cameras share a hub. select
 * filters the descriptors, gives each survivor a rate and a bandwidth verdict, then keeps the one
 * isBetter prefers; frameDuration turns a rate into a duration that the format's ranges admit. The
 * hub helpers run from unique ID to location to hub key to a count per hub, the kind of number by
 * which select divides its bus budget. Nothing is kept between calls.
 */
#include "USBCameras/USBCaptureFormatPolicy.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace lumetra::USBCaptureFormatPolicy {

namespace {

constexpr double rateCap = 30;
// A range starting slightly above 30 is still admitted and then capped to 30. frameDuration allows
// the same half frame, so a range with min 30.5 passes both checks.
constexpr double rangeAdmission = 30.5;
constexpr double hubBudgetMBps = 30;
// Below 30 so that 29.97 counts as full rate and competes on size instead of losing to an exact
// 30.
constexpr double fullRate = 29.5;
constexpr double preferredMinimumRate = 23.5;
constexpr double durationTolerance = 0.5;

bool isOneOf(std::uint32_t subType, const std::array<const char*, 5>& codes) {
    for (const char* code : codes) {
        if (Descriptor::fourCC(code) == subType) {
            return true;
        }
    }
    return false;
}

bool isMJPEG(std::uint32_t subType) {
    static const std::array<const char*, 5> codes{"dmb1", "jpeg", "mjpg", "mjpa", "mjpb"};
    return isOneOf(subType, codes);
}

bool isUncompressedPacked(std::uint32_t subType) {
    static const std::array<const char*, 5> codes{"yuvs", "2vuy", "yuv2", "BGRA", "RGBA"};
    return isOneOf(subType, codes);
}

// Lower ranks win. Below SuperSpeed, MJPEG leads because it needs the least bus; otherwise both
// NV12 codes come before it. An unrecognised code ranks 4, still ahead of the packed formats.
int subTypeRank(std::uint32_t subType, std::optional<USBSpeed> speed) {
    bool below = isBelowSuperSpeed(speed);
    if (isMJPEG(subType)) {
        return below ? 0 : 3;
    }
    if (subType == Descriptor::fourCC("420v")) {
        return below ? 1 : 0;
    }
    if (subType == Descriptor::fourCC("420f")) {
        return below ? 2 : 1;
    }
    if (isUncompressedPacked(subType)) {
        return 5;
    }
    return 4;
}

struct Candidate {
    const Descriptor* d;
    double fps;
    bool fitsBudget;
};

// Returns the highest admitted rate, at most 30: a 5 to 60 range gives 30, a fixed 60 is skipped,
// and no admitted range gives none.
std::optional<double> bestRate(const Descriptor& d) {
    std::optional<double> best;
    for (const auto& range : d.frameRateRanges) {
        if (range.min > rangeAdmission) {
            continue;
        }
        double rate = std::min(range.max, rateCap);
        if (!best || rate > *best) {
            best = rate;
        }
    }
    return best;
}

bool isNear16By9(std::int64_t width, std::int64_t height) {
    // Integer test for a ratio within 1% of 16:9. 848x480 gives |7632 - 7680| * 100 = 4800 <= 7680
    // and passes; 640x480 gives 192000 and fails.
    return width > 0 && height > 0 && std::llabs(9 * width - 16 * height) * 100 <= 16 * height;
}

// Whether b is strictly better than the current best a.
bool isBetter(const Candidate& b, const Candidate& a, std::optional<USBSpeed> speed) {
    bool aFull = a.fps >= fullRate;
    bool bFull = b.fps >= fullRate;
    if (aFull != bFull) {
        return bFull;
    }
    // Both are now on the same side of fullRate. Two full-rate candidates compare by budget and
    // never by exact rate; two slower ones compare by rate, without looking at the budget.
    if (aFull) {
        if (a.fitsBudget != b.fitsBudget) {
            return b.fitsBudget;
        }
    } else if (a.fps != b.fps) {
        return b.fps > a.fps;
    }
    std::int64_t areaA = a.d->width * a.d->height;
    std::int64_t areaB = b.d->width * b.d->height;
    if (areaA != areaB) {
        return areaB > areaA;
    }
    int rankA = subTypeRank(a.d->subType, speed);
    int rankB = subTypeRank(b.d->subType, speed);
    if (rankA != rankB) {
        return rankB < rankA;
    }
    // With distinct indices this final tie-break makes the choice independent of the descriptors'
    // order.
    return b.d->index < a.d->index;
}

}  // namespace

std::optional<USBSpeed> usbSpeed(int rawValue) {
    if (rawValue < 0 || rawValue > 4) {
        return std::nullopt;
    }
    return static_cast<USBSpeed>(rawValue);
}

bool isBelowSuperSpeed(std::optional<USBSpeed> speed) {
    return speed &&
           (*speed == USBSpeed::low || *speed == USBSpeed::full || *speed == USBSpeed::high);
}

std::uint32_t Descriptor::fourCC(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
        // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the bytes
        // already shifted in.
        code = (code << 8) | static_cast<std::uint8_t>(text[i]);
    }
    return code;
}

double bytesPerPixel(std::uint32_t subType) {
    if (isUncompressedPacked(subType)) {
        return 2.0;
    }
    if (subType == Descriptor::fourCC("420v") || subType == Descriptor::fourCC("420f")) {
        return 1.5;
    }
    // Unrecognised codes are also counted as compressed.
    return 0.25;
}

std::optional<Selection> select(const std::vector<Descriptor>& descriptors,
                                const BusContext& context, std::optional<RequestedSize> size) {
    std::optional<double> budget;
    if (isBelowSuperSpeed(context.speed)) {
        // Cameras on one hub split the budget evenly, so three get 10 MB/s each. The max keeps a
        // count of zero from dividing by zero. At SuperSpeed or unknown speed there is no budget
        // and every format fits.
        budget = hubBudgetMBps / std::max(1, context.camerasOnSameHub);
    }
    std::vector<Candidate> candidates;
    for (const auto& d : descriptors) {
        // A requested size must match exactly and is exempt from the 320x240 to 1920x1080 limits.
        bool considered =
            size ? (d.width == size->width && d.height == size->height)
                 : (d.width >= 320 && d.width <= 1920 && d.height >= 240 && d.height <= 1080);
        if (!considered) {
            continue;
        }
        auto rate = bestRate(d);
        if (!rate) {
            continue;
        }
        bool fits = true;
        if (budget) {
            double pixels = double(d.width * d.height);
            // At 30 fps, 1280x720 MJPEG needs 0.25 * 921600 * 30 / 1e6 = 6.9 MB/s and fits a 10
            // MB/s share, while 1920x1080 MJPEG needs 15.6 and does not.
            fits = bytesPerPixel(d.subType) * pixels * *rate / 1'000'000 <= *budget;
        }
        candidates.push_back({&d, *rate, fits});
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Without a requested size, near 16:9 formats that are fast enough and fit the budget shut out
    // the rest. If there are none, the full list stays, so a camera with only 4:3 formats still
    // gets one.
    if (!size) {
        std::vector<Candidate> preferred;
        for (const auto& c : candidates) {
            if (c.fps >= preferredMinimumRate && isNear16By9(c.d->width, c.d->height) &&
                c.fitsBudget) {
                preferred.push_back(c);
            }
        }
        if (!preferred.empty()) {
            candidates = std::move(preferred);
        }
    }
    Candidate best = candidates.front();
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (isBetter(candidates[i], best, context.speed)) {
            best = candidates[i];
        }
    }
    return Selection{best.d->index, best.fps};
}

std::optional<RationalTime> frameDuration(double fps, const std::vector<FrameRateRange>& ranges) {
    // Written as a negation so that NaN is rejected too.
    if (!(fps > 0)) {
        return std::nullopt;
    }
    const FrameRateRange* closest = nullptr;
    for (const auto& range : ranges) {
        if (range.min <= fps + durationTolerance && fps <= range.max + durationTolerance) {
            // Among the ranges that admit the rate, the one whose max is nearest wins; on a tie
            // the earlier one stays.
            if (!closest || std::abs(range.max - fps) < std::abs(closest->max - fps)) {
                closest = &range;
            }
        }
    }
    if (!closest) {
        return std::nullopt;
    }
    // Near the top of the range the device's own duration is used: 30 requested against a max of
    // 29.97 returns minDuration, not a computed 1/30.
    if (fps >= closest->max - durationTolerance) {
        return closest->minDuration;
    }
    // The timescale is in thousandths of a frame, so 7.5 fps becomes 1000/7500. The clamps below
    // matter because the tolerance admits rates just outside the range: 4.6 fps against a minimum
    // of 5 returns maxDuration.
    RationalTime duration{1000, static_cast<std::int32_t>(std::round(fps * 1000))};
    if (duration < closest->minDuration) {
        return closest->minDuration;
    }
    if (closest->maxDuration < duration) {
        return closest->maxDuration;
    }
    return duration;
}

std::string formatText(std::int64_t width, std::int64_t height, double fps, std::uint32_t subType) {
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        code.push_back(static_cast<char>((subType >> shift) & 0xff));
    }
    for (char c : code) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Assigning to the string being iterated invalidates the loop's iterators, so the
            // break must follow.
            code = "????";
            break;
        }
    }
    return std::to_string(width) + "x" + std::to_string(height) + " @" +
           std::to_string(static_cast<long long>(std::round(fps))) + " " + code;
}

std::optional<std::uint32_t> locationID(std::string_view uniqueID) {
    if (!uniqueID.starts_with("0x")) {
        return std::nullopt;
    }
    std::string_view rest = uniqueID.substr(2);
    if (rest.size() < 9 || rest.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // The last eight digits are checked as hex but not accumulated: "0x1410000012345678" gives
        // 0x14100000.
        if (i < rest.size() - 8) {
            value = (value << 4) | std::uint64_t(digit);
        }
    }
    // Up to eight location digits: the value fits 32 bits.
    return static_cast<std::uint32_t>(value);
}

// Below the top byte, each hex digit is one port hop, ending at the first zero. Clearing the last
// hop gives the hub: 0x14231000 has hops 2, 3, 1 and yields 0x14230000. 0x14200000 has a single
// hop and yields none.
std::optional<std::uint32_t> hubKey(std::uint32_t locationID) {
    std::vector<std::uint32_t> hops;
    for (int shift = 20; shift >= 0; shift -= 4) {
        std::uint32_t hop = (locationID >> shift) & 0xf;
        if (hop == 0) {
            break;
        }
        hops.push_back(hop);
    }
    if (hops.size() < 2) {
        return std::nullopt;
    }
    std::uint32_t key = locationID & 0xff000000u;
    for (std::size_t i = 0; i + 1 < hops.size(); ++i) {
        key |= hops[i] << (20 - 4 * i);
    }
    return key;
}

std::map<std::string, int> camerasSharingUSB2Hub(const std::map<std::string, HubMember>& cameras) {
    std::map<std::uint32_t, std::vector<std::string>> groups;
    for (const auto& [identity, member] : cameras) {
        // A camera of unknown speed is left out here as well, since it does not count as below
        // SuperSpeed.
        if (!isBelowSuperSpeed(member.speed)) {
            continue;
        }
        if (auto key = hubKey(member.locationID)) {
            groups[*key].push_back(identity);
        }
    }
    std::map<std::string, int> counts;
    for (const auto& [key, members] : groups) {
        // A camera alone on its hub gets no entry, rather than a count of 1.
        if (members.size() >= 2) {
            for (const auto& identity : members) {
                counts[identity] = int(members.size());
            }
        }
    }
    return counts;
}

// The count includes the warned camera itself, so 3 reads "2 other cameras".
std::string sharedHubWarning(int cameraCount) {
    return "Shares a USB 2.0 hub with " + std::to_string(cameraCount - 1) + " other camera" +
           (cameraCount == 2 ? "" : "s") + ": connect cameras to separate ports.";
}

}  // namespace lumetra::USBCaptureFormatPolicy
