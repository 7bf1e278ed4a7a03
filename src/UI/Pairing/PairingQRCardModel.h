#pragma once

#include "UI/Pairing/PairingFacts.h"
#include "UI/Pairing/WebCameraQRPresenter.h"
#include "UI/Preview/OperatorStatusChips.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// What the pairing QR card shows for one reading of the facts. Pure.
struct PairingQRCardModel {
    enum class Mode { native, web };
    static constexpr std::array<Mode, 2> allModes{Mode::native, Mode::web};
    static std::string_view rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(std::string_view raw);
    static std::string_view title(Mode mode);
    static std::string_view help(Mode mode);

    static constexpr int webQRPixels = 320;
    static constexpr std::string_view rescanHelp = "Network changed. Scan this code again.";

    // Scheme, address, port and "/"; then "#j=" and the join secret when there is one.
    static std::string webCameraAddress(const PairingFacts& facts);
    static std::string webCameraURL(const PairingFacts& facts);
    static WebCameraQRPresenter::QRAvailability qrAvailability(const PairingFacts& facts);
    static std::string statusLabel(const PairingFacts& facts);

    enum class DotTone { danger, live, faint };
    static DotTone dotTone(const PairingFacts& facts);
    // The status sentence, then the full fingerprint on its own line when known.
    static std::string dotHelp(const PairingFacts& facts);
    static bool showsRetry(const PairingFacts& facts) { return facts.tlsFailure.has_value(); }

    struct Tile {
        enum class Kind { message, progress, image };
        Kind kind = Kind::progress;
        std::string text;
        std::string help;
        bool operator==(const Tile&) const = default;
    };
    // hasImage: the web image in web mode, the receiver's pairing code in native mode.
    static Tile tile(const PairingFacts& facts, Mode mode, bool hasImage);

    struct Caption {
        std::string address;
        std::string promptHelp;
        // "cert " and the short fingerprint, with its help; none without a fingerprint.
        std::optional<std::string> certificate;
        std::string certificateHelp;
        bool operator==(const Caption&) const = default;
    };
    static constexpr std::string_view promptLine = "Browser security prompt \u2014 expected";
    static Caption caption(const PairingFacts& facts);

    // The operator chip of the reachability alone, while no phone got through.
    static std::optional<OperatorStatusChip> reachabilityChip(const PairingFacts& facts);
};

}  // namespace lumetra
