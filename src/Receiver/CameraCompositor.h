#pragma once

#include "Compositions/CameraComposition.h"
#include "Pairing/PairedDevicesStore.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/UUID.h"
#include "Receiver/LatestCameraFrames.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumetra {

class Effect;
class FaceZoomEffect;
class PersonSegmenter;
class SilhouetteEffect;
struct StyleContext;

// The program's pictures made of several cameras: the equal-weight mix of the program set and a
// composition's slots over a clear canvas, each cached against the frame versions it shows, with
// the per-camera mask and face-zoom effects of the slots and the composition program's shown
// cameras. Reads the newest frames it is given; main thread only.
class CameraCompositor {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    using SlotSelections = std::map<UUID, std::string>;

    // What the compositor reads of the cameras around it.
    class Cameras {
    public:
        virtual ~Cameras() = default;
        // The receivable cameras in system order, playback included, into ordered.
        virtual void orderedCameraIDs(std::vector<std::string>& ordered) const = 0;
        virtual bool canReceiveFrames(std::string_view identity) const = 0;
        virtual const PairedDevicesStore::Slot* pairedSlot(const std::string& identity) const = 0;
        virtual bool isCameraFresh(const std::string& identity, double at) const = 0;
        // A hold (blackout, freeze) keeps stale cameras in.
        virtual bool isProgramHeld() const = 0;
        virtual std::chrono::system_clock::time_point wallNow() const = 0;
        // The composition program started, ended or shows other cameras.
        virtual void shownCamerasChanged() = 0;
    };

    // Keys of the render caches: a cached picture is reused only when the new key is equal.
    struct SlotCacheKey {
        UUID slotID;
        std::string identity;
        std::uint64_t frameVersion = 0;
        std::optional<std::int64_t> maskRevision;

        bool operator==(const SlotCacheKey&) const = default;
    };
    struct RenderCacheKey {
        UUID compositionID;
        std::chrono::system_clock::time_point updatedAt{};
        Rect extent;
        std::vector<SlotCacheKey> slots;

        bool operator==(const RenderCacheKey&) const = default;
    };
    struct MixCacheKey {
        std::vector<std::string> identities;
        std::vector<std::uint64_t> frameVersions;

        bool operator==(const MixCacheKey&) const = default;
    };
    // A list of tags in lower case, made again only when the list it came from changes.
    struct LowercasedTags {
        std::vector<std::string> source;
        std::vector<std::string> lowered;

        const std::vector<std::string>& of(std::span<const std::string> tags);
    };
    // Shared by the slots of one render: the camera list and the decision time, each filled at
    // most once, and one slot's candidates. Kept between renders, so a steady tick allocates
    // nothing.
    struct RenderScratch {
        bool hasRoster = false;
        std::vector<std::string> roster;
        std::vector<std::string> candidates;
        std::optional<double> clock;
        // Kept across renders: the tag slots' values and the cameras' tags in lower case.
        std::unordered_map<UUID, LowercasedTags> slotTags;
        std::unordered_map<std::string, LowercasedTags> cameraTags;
    };

    CameraCompositor(const LatestCameraFrames& frames, Cameras& cameras, MonotonicClock now);
    ~CameraCompositor();
    CameraCompositor(const CameraCompositor&) = delete;
    CameraCompositor& operator=(const CameraCompositor&) = delete;

    // The program set's picture before any transition: the only camera's newest image, or the
    // equal-weight mix (weights 1/2, 1/3 … over the first) with the stale cameras left out
    // unless fewer than two are fresh or the program is held; cached against frame versions.
    std::optional<Image> mix(const std::vector<std::string>& program, double at);
    // The key of the cached mix; none before the first.
    const MixCacheKey* cachedMixKey() const;

    // The composition's slots over a clear canvas in drawing order, cached until a shown
    // camera's frame, a mask revision or the composition changes (never with a face zoom). No
    // slot: the composition program ends and the program picture stands.
    std::optional<Image> render(const CameraComposition& composition,
                                const SlotSelections& selections, Effect* faceZoom,
                                const std::optional<Image>& programPicture);
    // The cached pictures no longer stand: a camera's frames went or its state changed.
    void forgetCompositionPicture() { renderCache_.reset(); }
    void forgetPictures();

    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }
    const IdentitySet& shownIdentities() const { return shown_; }
    void setShownIdentities(IdentitySet identities) { shown_ = std::move(identities); }
    // On program: among the composition's shown cameras while one runs, else in the program set.
    bool onProgram(const std::string& identity, const std::vector<std::string>& program) const;

    // The image scaled into target (fill and stretch cropped to it), centre on centre.
    static Image place(const Image& image, const Rect& target, CompositionFitMode fit);
    // A slot's rectangle on the canvas, its top-left origin turned into the bottom-left one.
    static Rect slotRect(const NormalizedRect& frame, const Rect& canvas);
    // Into scratch.candidates.
    void slotCandidates(const CompositionSlot& slot, RenderScratch& scratch) const;

    SilhouetteEffect& maskEffect(const std::string& identity);
    const std::map<std::string, std::shared_ptr<SilhouetteEffect>>& maskEffects() const {
        return maskEffects_;
    }
    // Drops the effects of cameras not on program; the memory-pressure handler calls it.
    void releaseIdleEffects(const std::vector<std::string>& program);
    // The person segmenter of the mask effects; the build's model unless set (tests).
    std::shared_ptr<PersonSegmenter> maskSegmenter;

private:
    struct ResolvedSlot {
        const CompositionSlot* slot = nullptr;
        std::string identity;
        Image image;
        std::uint64_t frameVersion = 0;
        std::optional<std::int64_t> maskRevision;
    };
    struct RenderCache {
        RenderCacheKey key;
        std::optional<Image> image;
    };

    // The operator's pick among the fresh candidates, else the first of them; it points into
    // the scratch or the selections.
    const std::string* selectedIdentity(const CompositionSlot& slot,
                                        const SlotSelections& selections,
                                        RenderScratch& scratch) const;
    // Into resolved, reusing its entries.
    void resolveSlots(const std::vector<const CompositionSlot*>& slots,
                      const SlotSelections& selections, RenderScratch& scratch,
                      std::vector<ResolvedSlot>& resolved);
    FaceZoomEffect& faceZoomEffect(const std::string& identity, const FaceZoomEffect& source);
    StyleContext effectContext(const Image& source) const;

    const LatestCameraFrames& frames_;
    Cameras& cameras_;
    MonotonicClock now_;
    bool active_ = false;
    IdentitySet shown_;
    std::optional<RenderCache> renderCache_;
    std::optional<std::pair<MixCacheKey, std::optional<Image>>> mixCache_;
    std::map<std::string, std::shared_ptr<SilhouetteEffect>> maskEffects_;
    std::map<std::string, std::shared_ptr<FaceZoomEffect>> faceZoomEffects_;
    // Reused by every render and every mix so that a cached tick allocates nothing.
    std::vector<const CompositionSlot*> sortedScratch_;
    RenderScratch scratch_;
    std::vector<ResolvedSlot> resolvedScratch_;
    MixCacheKey mixKeyScratch_;
    std::vector<std::string> mixScratch_;
};

}  // namespace lumetra
