#pragma once

#include "Platform/Runtime/Signal.h"
#include "UI/Pairing/PairingSource.h"

#include <functional>
#include <optional>
#include <vector>

namespace lumetra::testing {

// Pairing facts the test sets; counts what the views call.
struct FakePairingSource final : PairingSource, ObservableObject {
    PairingFacts current;
    std::optional<Bitmap> code;
    int visible = 0;
    std::vector<bool> visibility;
    int retries = 0;

    PairingFacts facts() const override { return current; }
    const Bitmap* pairingQR() const override { return code ? &*code : nullptr; }
    void noteQRVisible(bool shown) override {
        visibility.push_back(shown);
        visible += shown ? 1 : -1;
    }
    void retryWebCamera() override { ++retries; }
    void acknowledgeNetworkChange() override {
        change([this] { current.networkChangedHint = false; });
    }
    ObservableObject& changes() override { return *this; }
    // Announces, then applies the edit.
    void change(const std::function<void()>& edit) {
        publishChange();
        edit();
    }

    // A server with its identity, listening at 10.77.0.2:8443, with a join secret and a
    // certificate fingerprint.
    static PairingFacts readyFacts() {
        PairingFacts facts;
        facts.lanIP = "10.77.0.2";
        facts.roomName = "lumetra-room";
        facts.pendingSlotIdentity = "camera-21";
        facts.webJoinSecret = "Zm9vYmFyYmF6cXV4cXV1eA";
        facts.certificateFingerprint =
            "AB:CD:EF:01:23:45:67:89:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:A0:B1:C2:"
            "D3:E4:F5:06:17";
        facts.hasServer = true;
        facts.serverHasIdentity = true;
        facts.isRunning = true;
        facts.listenerReady = true;
        return facts;
    }
};

}  // namespace lumetra::testing
