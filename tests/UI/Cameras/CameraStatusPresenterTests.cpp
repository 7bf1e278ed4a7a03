/*
 * Checks the status word, tone and hint of a camera row as one decision table. Each case gives the
 * source status, the kind and four flags to a single function and compares the result with a
 * complete expected value. Several cases set more than one condition at once, because what they
 * test is which condition wins.
 */
#include "UI/Cameras/CameraStatusPresenter.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace CameraStatusPresenter;

// Wi-Fi and Android phones share this hint, so both cases compare with one text.
const char* wifiHint =
    "Check the phone is on the same Wi-Fi as this computer and the camera app is open. If it "
    "keeps failing, re-pair via QR.";
const char* usbHint = "Check the USB cable, then rescan (cable button above).";

TEST(CameraStatusPresenter, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<SourceStatus> status;
        CameraSourceKind kind;
        bool online, paused, inMix, compositions;
        Presentation expected;
    };
    // No text means that the row has no status word. The tone is not optional, so it is filled in
    // even here.
    const Presentation none{std::nullopt, Tone::live, std::nullopt};
    const Presentation noFrames{"NO FRAMES", Tone::danger,
                                "Connected but not sending video. On the phone: check camera "
                                "permission and reopen the camera app."};
    const Presentation paused{
        "PAUSED", Tone::warn,
        "Paused by the operator — press the play button on this row to resume."};
    auto offline = [](std::string hint) { return Presentation{"OFFLINE", Tone::muted, hint}; };
    using K = CameraSourceKind;
    // Where conditions overlap, missing frames beat paused and mix, paused beats mix, and starting
    // beats mix. An offline status wins over an online flag, as for the unplugged USB camera, and
    // an online status does not help when the flag is off, as for the Android phone. With
    // compositions on, being in the mix gives no word.
    std::vector<Case> cases{
        {"usb no frames while online", SourceStatus::offline("No frames"), K::usb, true, true, true,
         false, noFrames},
        {"usb unplugged", SourceStatus::offline("Device disconnected"), K::usb, true, false, false,
         false, offline(usbHint)},
        {"unknown kind keeps the reason", SourceStatus::offline("Stream ended"), K::unknown, false,
         false, false, false, offline("Stream ended")},
        {"unknown kind without status", std::nullopt, K::unknown, false, false, false, false,
         offline("Reconnect the source, then rescan.")},
        {"phone not connected", std::nullopt, K::wifi, false, false, false, false,
         offline(wifiHint)},
        {"android not connected", SourceStatus::online(), K::android, false, false, false, false,
         offline(wifiHint)},
        {"rtsp", SourceStatus::idle(), K::rtsp, false, false, false, false,
         offline("Check the RTSP source is reachable from this computer.")},
        {"computer camera", std::nullopt, K::macHost, false, false, false, false,
         offline("Rescan this computer's cameras (laptop button above).")},
        {"paused before mix", SourceStatus::online(), K::wifi, true, true, true, false, paused},
        {"starting",
         SourceStatus::connecting(),
         K::usb,
         true,
         false,
         true,
         false,
         {"STARTING", Tone::warn, std::nullopt}},
        {"waiting",
         SourceStatus::idle(),
         K::usb,
         true,
         false,
         false,
         false,
         {"WAITING", Tone::dim, std::nullopt}},
        {"mix", std::nullopt, K::wifi, true, false, true, false, {"MIX", Tone::info, std::nullopt}},
        {"mix under compositions", std::nullopt, K::wifi, true, false, true, true, none},
        {"online standby", SourceStatus::online(), K::usb, true, false, false, false, none},
        {"source paused", SourceStatus::paused(), K::usb, true, false, false, false, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presentation(c.status, c.kind, c.online, c.paused, c.inMix, c.compositions),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace lumetra
