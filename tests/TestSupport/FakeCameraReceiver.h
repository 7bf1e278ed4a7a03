/*
 * Keeps camera receiver state in public fields and logs the requests made of it, so a test can set
 * what is answered and check what was asked. Registering and unregistering move an identity
 * between playback and retired. Frames handed in are only stored: they neither become the latest
 * image nor run the taps, which deliverProgramFrame() does when the test calls it.
 */
#pragma once

#include "CameraBookkeeping/CameraReceiver.h"
#include "Compositions/CompositionProvider.h"

#include <algorithm>
#include <map>
#include <vector>

namespace lumetra::testing {

// A camera receiver whose state the test sets, recording what is asked of it.
class FakeCameraReceiver final : public CameraReceiver {
public:
    std::optional<std::string> activeCameraIdentity() const override { return active; }
    const IdentitySet& playbackIdentities() const override { return playback; }
    std::optional<Image> latestImage() const override { return latest; }
    // A slot without an entry gives none; it does not fall back to latest.
    std::optional<Image> latestImage(int slot) const override {
        auto found = slotImages.find(slot);
        return found == slotImages.end() ? std::nullopt : std::optional<Image>(found->second);
    }
    std::optional<Image> renderComposition(const CameraComposition& composition,
                                           const SlotSelections& selections,
                                           Effect* faceZoom) override {
        // The addresses are kept, not copies, so a test can check which object was passed. The
        // composition must still exist if the test looks inside it.
        renderedCompositions.push_back(&composition);
        lastSelections = selections;
        lastFaceZoom = faceZoom;
        // The prepared result, whatever composition, selections or effect came in; none until the
        // test sets it.
        return composed;
    }
    bool isCompositionProgramActive() const override { return compositionActive; }
    void setCompositionProgramActive(bool on) override { compositionActive = on; }
    const IdentitySet& compositionProgramIdentities() const override { return compositionIDs; }
    void setCompositionProgramIdentities(IdentitySet ids) override {
        compositionIDs = std::move(ids);
    }
    void syncFrameSinkRoles() override { ++roleSyncs; }
    double remoteZoomScale() const override { return zoom; }
    bool hasCameraTransition() const override { return transition; }
    bool hasProgramSignal() const override { return signal; }
    void setProgramFrameTap(const void* owner, std::function<void()> tap) override {
        // One tap for each owner: setting a second replaces the first.
        taps[owner] = std::move(tap);
    }
    void removeProgramFrameTap(const void* owner) override { taps.erase(owner); }
    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view name,
                                          bool promote) override {
        registrations.push_back({std::string(identity), std::string(name), promote});
        // All entries of the identity go, since being unregistered twice will have listed it
        // twice.
        std::erase(retired, std::string(identity));
        playback.emplace(identity);
        // Without promote the active camera stays as it was, even when there is none.
        if (promote) {
            active = std::string(identity);
        }
        // Generations start at 1 and rise with every registration, also when the same identity
        // registers again.
        return ++lastGeneration;
    }
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override {
        // The generation is recorded but not compared, so the identity leaves playback whichever
        // one is given. The active camera is left alone.
        unregistrations.push_back({std::string(identity), generation});
        retired.emplace_back(identity);
        playback.erase(std::string(identity));
    }
    const std::vector<std::string>& retiredPlaybackIdentities() const override { return retired; }
    void receiveFrame(const Image& image, std::string_view identity) override {
        frames.push_back({image, std::string(identity)});
    }

    // Runs every program-frame tap, as a new program frame does.
    void deliverProgramFrame() {
        // Run from a copy, so a tap may add or remove taps without upsetting the loop. One removed
        // during the round still runs in it, and one added waits for the next.
        auto copy = taps;
        for (auto& [owner, tap] : copy) {
            tap();
        }
    }

    struct Registration {
        std::string identity;
        std::string displayName;
        bool promote;
    };
    struct Unregistration {
        std::string identity;
        std::optional<std::int64_t> generation;
    };
    struct Frame {
        Image image;
        std::string identity;
    };

    std::optional<std::string> active;
    IdentitySet playback;
    std::optional<Image> latest;
    std::map<int, Image> slotImages;
    std::optional<Image> composed;
    std::vector<const CameraComposition*> renderedCompositions;
    SlotSelections lastSelections;
    Effect* lastFaceZoom = nullptr;
    bool compositionActive = false;
    IdentitySet compositionIDs;
    int roleSyncs = 0;
    double zoom = 1;
    bool transition = false;
    bool signal = true;
    std::map<const void*, std::function<void()>> taps;
    std::vector<Registration> registrations;
    std::vector<Unregistration> unregistrations;
    std::vector<std::string> retired;
    std::vector<Frame> frames;
    std::int64_t lastGeneration = 0;
};

// A composition store whose state the test sets.
class FakeCompositions final : public CompositionProvider {
public:
    bool isEnabled() const override { return enabled; }
    const CameraComposition* activeComposition() const override { return active; }
    const CameraReceiver::SlotSelections& slotSelections() const override { return selections; }

    bool enabled = true;
    // Not owned, and independent of enabled: a test that turns compositions off still gets this
    // pointer back until it clears it.
    const CameraComposition* active = nullptr;
    CameraReceiver::SlotSelections selections;
};

}  // namespace lumetra::testing
