/*
 * Builds one picture from several cameras, either as an equal mix of the program or as the slots
 * of a composition. For a composition, a camera is chosen for each slot, the set of shown cameras
 * is brought up to date, and the slots are drawn from back to front on a common canvas. Both roads
 * keep their last result under a key of identities and frame versions, so that a refresh without
 * news returns the earlier picture. Working buffers are members reused from call to call, so calls
 * on one object must not overlap.
 */
#include "Receiver/CameraCompositor.h"

#include "Compositions/CameraComposition.h"
#include "Concurrency/VisionCadenceGate.h"
#include "Effects/FaceZoomEffect.h"
#include "Effects/SilhouetteEffect.h"
#include "Platform/Text/UnicodeText.h"
#include "Render/ImageExtensions.h"
#include "Render/PersonMaskCompositing.h"
#include "Styles/EffectFrame.h"
#include "Styles/StyleContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace lumetra {

namespace {

constexpr double visionCadence = 1.0 / 30;

CompositeMode compositeMode(CompositionBlendMode blend) {
    switch (blend) {
        case CompositionBlendMode::sourceOver:
            return CompositeMode::sourceOver;
        case CompositionBlendMode::screen:
            return CompositeMode::screen;
        case CompositionBlendMode::multiply:
            return CompositeMode::multiply;
        case CompositionBlendMode::overlay:
            return CompositeMode::overlay;
        case CompositionBlendMode::add:
            return CompositeMode::addition;
    }
    // Reached for a value that no case names; the layer is then drawn plainly over the picture.
    return CompositeMode::sourceOver;
}

}  // namespace

CameraCompositor::CameraCompositor(const LatestCameraFrames& frames, Cameras& cameras,
                                   MonotonicClock now)
    : frames_(frames), cameras_(cameras), now_(std::move(now)) {}

CameraCompositor::~CameraCompositor() = default;

// Makes the next mix and render draw anew even if no frame version has moved. The per-camera
// effects and the shown set stay as they are.
void CameraCompositor::forgetPictures() {
    renderCache_.reset();
    mixCache_.reset();
}

// While a composition with slots is up, the cameras it shows decide and the program list is
// ignored; otherwise the list alone decides.
bool CameraCompositor::onProgram(const std::string& identity,
                                 const std::vector<std::string>& program) const {
    return active_ ? shown_.contains(identity)
                   : std::find(program.begin(), program.end(), identity) != program.end();
}

// MARK: The mix

std::optional<Image> CameraCompositor::mix(const std::vector<std::string>& program, double at) {
    // The mix list: the fresh cameras, or all of them when fewer than two, held or none fresh.
    mixScratch_.clear();
    if (program.size() >= 2 && !cameras_.isProgramHeld()) {
        for (const auto& identity : program) {
            if (cameras_.isCameraFresh(identity, at)) {
                mixScratch_.push_back(identity);
            }
        }
    }
    // With A, B and C on the program and only B stale, A and C are mixed. If all three are stale
    // the scratch list is empty and all three stay, so their last pictures remain in view.
    const auto& members = mixScratch_.empty() ? program : mixScratch_;
    // The key is built in place, so that a refresh without a new frame allocates nothing.
    auto& key = mixKeyScratch_;
    key.identities.resize(members.size());
    key.frameVersions.resize(members.size());
    for (std::size_t index = 0; index < members.size(); ++index) {
        key.identities[index] = members[index];
        key.frameVersions[index] = frames_.version(members[index]);
    }
    if (mixCache_ && mixCache_->first == key) {
        // The stored result may itself be empty, when no member had an image; that is a hit too.
        // Pictures are told apart by version alone, so an image replaced under the same version
        // would not show.
        return mixCache_->second;
    }
    std::optional<Image> result;
    std::size_t drawn = 0;
    Rect canvas;
    for (const auto& identity : members) {
        const Image* found = frames_.image(identity);
        if (!found) {
            continue;
        }
        // The first image found sets the canvas that later ones are filled and cropped to. If it
        // has no area nothing can be fitted to it, so the mix ends there with that image as the
        // result.
        if (drawn == 0) {
            result = *found;
            canvas = result->extent();
            if (canvas.width <= 0 || canvas.height <= 0) {
                break;
            }
        } else {
            // Weights 1/2, 1/3, 1/4 … give every camera the same share.
            const Image layer = lumetraApplyingAlpha(lumetraAspectFill(*found, canvas),
                                                     1.0 / static_cast<double>(drawn + 1));
            // With three opaque pictures the third goes on at 1/3 and leaves 2/3 of what is below,
            // where the first two hold 1/2 each: every camera ends at 1/3.
            result = layer.composited(CompositeMode::sourceOver, *result).cropped(canvas);
        }
        // Counts pictures, not members, so a camera without an image takes no share from the
        // others.
        ++drawn;
    }
    // The key is copied, not moved, because the scratch key must keep its capacity for the next
    // call.
    mixCache_.emplace(key, result);
    return result;
}

// Points into mixCache_, so it must not be kept past the next mix or forgetPictures. Null while
// nothing is cached.
const CameraCompositor::MixCacheKey* CameraCompositor::cachedMixKey() const {
    return mixCache_ ? &mixCache_->first : nullptr;
}

// MARK: Tags in lower case

const std::vector<std::string>& CameraCompositor::LowercasedTags::of(
    std::span<const std::string> tags) {
    // Lower-casing runs only when the tags differ from the last call's in number, order or
    // spelling. The returned list is rewritten by the next call with other tags.
    if (!std::equal(tags.begin(), tags.end(), source.begin(), source.end())) {
        source.assign(tags.begin(), tags.end());
        lowered.resize(tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            lowered[i] = UnicodeText::lowercasedUTF8(tags[i]);
        }
    }
    return lowered;
}

// MARK: Placing a picture

Image CameraCompositor::place(const Image& image, const Rect& target, CompositionFitMode fit) {
    // Without area on either side there is no usable scale (an empty extent would divide by zero),
    // so the image goes back unplaced.
    const Rect extent = image.extent();
    if (extent.width <= 0 || extent.height <= 0 || target.width <= 0 || target.height <= 0) {
        return image;
    }
    // For a 1920×1080 picture in a 960×1080 target, sx is 0.5 and sy is 1. Fill takes 1 and loses
    // the sides, fit takes 0.5 and leaves 270 free above and below, and the remaining case
    // stretches with both.
    double sx = target.width / extent.width;
    double sy = target.height / extent.height;
    if (fit == CompositionFitMode::fill) {
        sx = sy = std::max(sx, sy);
    } else if (fit == CompositionFitMode::fit) {
        sx = sy = std::min(sx, sy);
    }
    const double midX = extent.x + extent.width / 2;
    const double midY = extent.y + extent.height / 2;
    // The scale is about the origin and also moves the picture's centre, to sx × midX and sy ×
    // midY. The translation therefore starts from that scaled centre, which lets extents with any
    // origin land in the middle of the target.
    const Image placed =
        image.transformed(AffineTransform::scale(sx, sy).then(AffineTransform::translation(
            target.x + target.width / 2 - sx * midX, target.y + target.height / 2 - sy * midY)));
    // A fitted picture does not reach beyond the target, so it is returned uncropped.
    return fit == CompositionFitMode::fit ? placed : placed.cropped(target);
}

// Slot frames count y downward from the top, the canvas upward from the bottom. On a canvas 1080
// high with its origin at 0, a frame with y 0 and height 0.25 starts at (1 - 0 - 0.25) × 1080 =
// 810 and is 270 high: the top quarter.
Rect CameraCompositor::slotRect(const NormalizedRect& frame, const Rect& canvas) {
    return {canvas.x + frame.x * canvas.width,
            canvas.y + (1 - frame.y - frame.height) * canvas.height, frame.width * canvas.width,
            frame.height * canvas.height};
}

// MARK: Which camera fills a slot

void CameraCompositor::slotCandidates(const CompositionSlot& slot, RenderScratch& scratch) const {
    auto& candidates = scratch.candidates;
    // The camera list is fetched when a slot first needs it and then shared by the render's other
    // slots; render clears hasRoster to begin again.
    const auto roster = [&]() -> const std::vector<std::string>& {
        if (!scratch.hasRoster) {
            cameras_.orderedCameraIDs(scratch.roster);
            scratch.hasRoster = true;
        }
        return scratch.roster;
    };
    // Entries are assigned in place, so their strings keep their capacity.
    std::size_t count = 0;
    const auto put = [&](const std::string& identity) {
        if (count < candidates.size()) {
            candidates[count].assign(identity);
        } else {
            candidates.push_back(identity);
        }
        ++count;
    };
    switch (slot.source.kind) {
        case CompositionSlotSourceKind::any:
            for (const auto& identity : roster()) {
                put(identity);
            }
            break;
        case CompositionSlotSourceKind::camera:
            // A slot bound to one camera gets that camera or nothing; no other camera steps in.
            if (slot.source.value && cameras_.canReceiveFrames(*slot.source.value)) {
                put(*slot.source.value);
            }
            break;
        case CompositionSlotSourceKind::tag: {
            if (!slot.source.value) {
                break;
            }
            // The slot's single tag is passed as a list of one, so that it uses the same
            // lower-case cache as the cameras' tags. Both sides are lowered, so "Stage" matches
            // "stage".
            const auto& lowered = scratch.slotTags[slot.id].of(std::span(&*slot.source.value, 1));
            const std::string& tag = lowered.front();
            if (tag.empty()) {
                break;
            }
            for (const auto& identity : roster()) {
                const auto* paired = cameras_.pairedSlot(identity);
                if (!paired) {
                    continue;
                }
                auto cached = scratch.cameraTags.find(identity);
                if (cached == scratch.cameraTags.end()) {
                    cached = scratch.cameraTags.try_emplace(identity).first;
                }
                const auto& tags = cached->second.of(paired->tags);
                if (std::find(tags.begin(), tags.end(), tag) != tags.end()) {
                    put(identity);
                }
            }
            break;
        }
    }
    // Cuts off names left by an earlier slot with more candidates, which would otherwise compete
    // for this one.
    candidates.resize(count);
}

// Takes the slot's entry in selections if that camera is still an eligible candidate, else the
// first eligible one, else null. The pointer leads into selections or the candidate scratch, and
// the scratch is rewritten for the next slot, so the caller must be done with it by then.
const std::string* CameraCompositor::selectedIdentity(const CompositionSlot& slot,
                                                      const SlotSelections& selections,
                                                      RenderScratch& scratch) const {
    slotCandidates(slot, scratch);
    auto& candidates = scratch.candidates;
    // Stale cameras move to the back and are cut off; the strings move, never copy.
    auto fresh = candidates.end();
    // A held program skips the freshness test, so cameras that have stopped sending keep their
    // slots.
    if (!cameras_.isProgramHeld()) {
        if (!scratch.clock) {
            // Read once per render, so that all slots judge freshness at the same instant.
            scratch.clock = now_();
        }
        fresh = std::stable_partition(
            candidates.begin(), candidates.end(),
            [&](const std::string& id) { return cameras_.isCameraFresh(id, *scratch.clock); });
    }
    if (const auto pick = selections.find(slot.id);
        pick != selections.end() && std::find(candidates.begin(), fresh, pick->second) != fresh) {
        return &pick->second;
    }
    return fresh == candidates.begin() ? nullptr : &candidates.front();
}

// Slots without a camera or an image are left out, so the result may be shorter than the input,
// but it keeps the drawing order. Each entry holds the image and version the rest of the render
// works with.
void CameraCompositor::resolveSlots(const std::vector<const CompositionSlot*>& slots,
                                    const SlotSelections& selections, RenderScratch& scratch,
                                    std::vector<ResolvedSlot>& resolved) {
    std::size_t count = 0;
    for (const CompositionSlot* slot : slots) {
        const std::string* identity = selectedIdentity(*slot, selections, scratch);
        if (!identity) {
            continue;
        }
        const Image* image = frames_.image(*identity);
        if (!image) {
            continue;
        }
        // Put into the cache key for mask slots, so that a mask which changes while the camera
        // frame stays the same still leads to a new picture.
        std::optional<std::int64_t> maskRevision;
        if (slot->mode == CompositionSlotMode::personMask) {
            maskRevision = static_cast<std::int64_t>(maskEffect(*identity).maskRevision());
        }
        if (count == resolved.size()) {
            resolved.emplace_back();
        }
        auto& entry = resolved[count++];
        entry.slot = slot;
        entry.identity.assign(*identity);
        entry.image = *image;
        entry.frameVersion = frames_.version(*identity);
        entry.maskRevision = maskRevision;
    }
    // Drops entries of an earlier, longer result together with the images they hold.
    resolved.resize(count);
}

// MARK: Per-camera effects

SilhouetteEffect& CameraCompositor::maskEffect(const std::string& identity) {
    // Each camera has its own effect and cadence gate, made on first use, so that cameras do not
    // share mask state or compete for one gate. Several slots showing one camera share its effect.
    auto& effect = maskEffects_[identity];
    if (!effect) {
        effect = std::make_shared<SilhouetteEffect>(
            1, std::make_unique<VisionCadenceGate>(visionCadence, now_), maskSegmenter);
        effect->setSourceIdentity(identity);
    }
    return *effect;
}

FaceZoomEffect& CameraCompositor::faceZoomEffect(const std::string& identity,
                                                 const FaceZoomEffect& source) {
    auto& effect = faceZoomEffects_[identity];
    if (!effect) {
        effect = std::make_shared<FaceZoomEffect>(
            std::make_unique<VisionCadenceGate>(visionCadence, now_), nullptr, now_);
    }
    // Copied on every call and not only at creation, so that changed settings reach effects that
    // already exist.
    effect->copyParameters(source);
    return *effect;
}

// What is idle follows onProgram, so under a composition the last render's shown cameras decide. A
// camera that returns after its effect was erased starts with a new one.
void CameraCompositor::releaseIdleEffects(const std::vector<std::string>& program) {
    std::erase_if(maskEffects_,
                  [&](const auto& entry) { return !onProgram(entry.first, program); });
    std::erase_if(faceZoomEffects_,
                  [&](const auto& entry) { return !onProgram(entry.first, program); });
}

// MARK: Rendering

std::optional<Image> CameraCompositor::render(const CameraComposition& composition,
                                              const SlotSelections& selections,
                                              Effect* faceZoomSource,
                                              const std::optional<Image>& programPicture) {
    // Null as well as any other kind of effect gives null here, which means no face zoom.
    auto* faceZoom = dynamic_cast<FaceZoomEffect*>(faceZoomSource);
    if (composition.slots.empty()) {
        // A composition without slots stands for the program picture itself. The change is
        // announced only on the call that leaves the composed state, not on each later one.
        if (active_) {
            active_ = false;
            shown_.clear();
            cameras_.shownCamerasChanged();
        }
        return programPicture;
    }
    if (!active_) {
        active_ = true;
        cameras_.shownCamerasChanged();
    }
    // Drawing order: zIndex, then name, then as stored.
    auto& sorted = sortedScratch_;
    sorted.clear();
    for (const auto& slot : composition.slots) {
        sorted.push_back(&slot);
    }
    // Insertion sort: stable and in place (stable_sort takes a buffer); a composition has few
    // slots.
    const auto before = [](const CompositionSlot* left, const CompositionSlot* right) {
        return left->zIndex != right->zIndex ? left->zIndex < right->zIndex
                                             : left->name < right->name;
    };
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(sorted[j], sorted[j - 1]); --j) {
            std::swap(sorted[j], sorted[j - 1]);
        }
    }
    auto& scratch = scratch_;
    // The roster and the clock reading count for one render only; kept longer, they would judge
    // cameras by an old list and an old time.
    scratch.hasRoster = false;
    scratch.clock.reset();
    auto& resolved = resolvedScratch_;
    // The entries point at slots inside the composition, so they must not be followed after this
    // call.
    resolveSlots(sorted, selections, scratch, resolved);
    // Lower-cased tags of slots and cameras no longer here are dropped; in the steady state
    // there are none.
    if (scratch.slotTags.size() > composition.slots.size()) {
        std::erase_if(scratch.slotTags, [&](const auto& entry) {
            return std::none_of(composition.slots.begin(), composition.slots.end(),
                                [&](const auto& slot) { return slot.id == entry.first; });
        });
    }
    // Without hasRoster the list is one from an earlier render and must not decide what to drop.
    // Leftovers that the size test lets through cost only memory, as the tags are compared before
    // each reuse.
    if (scratch.hasRoster && scratch.cameraTags.size() > scratch.roster.size()) {
        std::erase_if(scratch.cameraTags, [&](const auto& entry) {
            return std::find(scratch.roster.begin(), scratch.roster.end(), entry.first) ==
                   scratch.roster.end();
        });
    }
    // The shown set is rebuilt only when it changed.
    const bool sameShown =
        std::all_of(resolved.begin(), resolved.end(),
                    [&](const auto& slot) { return shown_.contains(slot.identity); }) &&
        std::all_of(shown_.begin(), shown_.end(), [&](const auto& identity) {
            return std::any_of(resolved.begin(), resolved.end(),
                               [&](const auto& slot) { return slot.identity == identity; });
        });
    // Both directions were checked because two slots may show the same camera, so counts prove
    // nothing: slots on A, A and B give a set of two.
    if (!sameShown) {
        IdentitySet shown;
        for (const auto& slot : resolved) {
            shown.insert(slot.identity);
        }
        // Replaced before the notice goes out, so that the shown set is already the new one during
        // the call.
        shown_ = std::move(shown);
        cameras_.shownCamerasChanged();
    }
    // The backmost slot whose image has an area gives the canvas its extent, so a change in
    // drawing order can change the output size. The program picture stands in when no slot has
    // one.
    std::optional<Rect> canvas;
    for (const auto& slot : resolved) {
        const Rect extent = slot.image.extent();
        if (extent.width > 0 && extent.height > 0) {
            canvas = extent;
            break;
        }
    }
    if (!canvas && programPicture) {
        canvas = programPicture->extent();
    }
    if (!canvas) {
        return std::nullopt;
    }
    // Compared in place: the key is built only when the picture is drawn anew.
    const auto keyMatches = [&](const RenderCacheKey& key) {
        // Edits to a slot's frame, opacity, rotation or blend are noticed only through updatedAt.
        // The entries per slot cover just the camera, its frame and its mask.
        if (key.compositionID != composition.id || key.updatedAt != composition.updatedAt ||
            !(key.extent == *canvas) || key.slots.size() != resolved.size()) {
            return false;
        }
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            const auto& cached = key.slots[i];
            const auto& slot = resolved[i];
            if (cached.slotID != slot.slot->id || cached.identity != slot.identity ||
                cached.frameVersion != slot.frameVersion ||
                cached.maskRevision != slot.maskRevision) {
                return false;
            }
        }
        return true;
    };
    // The key says nothing about the zoom, so with face zoom on the cache is passed over and the
    // picture is drawn each time.
    if (!faceZoom && renderCache_ && keyMatches(renderCache_->key)) {
        return renderCache_->image;
    }
    RenderCacheKey key{composition.id, composition.updatedAt, *canvas, {}};
    key.slots.reserve(resolved.size());
    for (const auto& slot : resolved) {
        key.slots.push_back({slot.slot->id, slot.identity, slot.frameVersion, slot.maskRevision});
    }
    // Gives the first layer something to be composited with; areas that no slot covers stay clear.
    const Image clear = Image::constantColor(Color::clear()).cropped(*canvas);
    Image picture = clear;
    bool drawn = false;
    for (const auto& slot : resolved) {
        const Rect rect = slotRect(slot.slot->frame, *canvas);
        // Written as a negation so that a NaN size is skipped too, along with slots no more than
        // one unit wide or high.
        if (!(rect.width > 1 && rect.height > 1)) {
            continue;
        }
        Image source = slot.image;
        const StyleContext context = effectContext(source);
        // The zoom works on the whole camera picture before it is placed. The mask further down is
        // taken from the zoomed source, so the two line up.
        if (faceZoom) {
            EffectFrame frame{source, std::nullopt};
            faceZoomEffect(slot.identity, *faceZoom).apply(frame, context);
            source = std::move(frame.image);
        }
        std::optional<AffineTransform> turn;
        if (std::abs(slot.slot->rotationDegrees) > 0.01) {
            // Clockwise on screen for positive degrees, as the editor's handle turns it: in the
            // upward y of the image layer that is a negative angle.
            const double radians = -slot.slot->rotationDegrees * std::numbers::pi / 180;
            const double midX = rect.x + rect.width / 2;
            const double midY = rect.y + rect.height / 2;
            // Moves the slot's centre to the origin, turns there and moves back, so the slot turns
            // in place instead of swinging around the canvas origin.
            turn = AffineTransform::translation(-midX, -midY)
                       .then(AffineTransform::rotation(radians))
                       .then(AffineTransform::translation(midX, midY));
        }
        const auto turned = [&](const Image& image) {
            return turn ? image.transformed(*turn) : image;
        };
        // Any crop to the slot happens inside place, before the turn, so that the cut edges turn
        // with the picture.
        Image layer =
            turned(lumetraApplyingAlpha(place(source, rect, slot.slot->fit), slot.slot->opacity));
        if (slot.slot->mode == CompositionSlotMode::personMask) {
            EffectFrame frame{source, std::nullopt};
            maskEffect(slot.identity).applyOnce(frame, context, slot.frameVersion);
            // Until there is a mask the slot is left out, rather than showing the camera with its
            // background.
            if (!frame.personMask) {
                continue;
            }
            // The picture where the mask is (within the slot), by the mask's luminance: the
            // composite that draws the slot reads both, with no pass of its own.
            const Image mask = PersonMaskCompositing::alphaFromLuminance(
                place(*frame.personMask, rect, slot.slot->fit).cropped(rect));
            // The mask gets the same fit and the same turn as the picture, so that each point of
            // the layer meets its own mask value.
            layer = layer.composited(CompositeMode::sourceIn, turned(mask));
        }
        // A turned slot can reach past the canvas, so the layer is cropped before the blend, and
        // the result again to keep its extent at the canvas.
        picture = layer.cropped(*canvas)
                      .composited(compositeMode(slot.slot->blend), picture)
                      .cropped(*canvas);
        drawn = true;
    }
    // Empty when every slot was skipped, which lets the caller tell "nothing drawn" from a clear
    // picture.
    std::optional<Image> result = drawn ? std::optional(picture) : std::nullopt;
    // A zoomed picture is not stored, and the one kept from before stays for when the zoom is off.
    // The mask revisions in the key were read before the masks were applied, so a revision that
    // moved during this drawing makes the next render draw again.
    if (!faceZoom) {
        renderCache_ = RenderCache{std::move(key), result};
    }
    return result;
}

StyleContext CameraCompositor::effectContext(const Image& source) const {
    StyleContext context;
    context.time = std::chrono::duration<double>(cameras_.wallNow().time_since_epoch()).count();
    // Tempo, beat anchor and frame duration are fixed here, so effects run from this context do
    // not follow a live beat or the real frame rate; only the time is current.
    context.bpm = 120;
    context.beatAnchorTime = 0;
    context.clock = ClockSnapshot{};
    context.dt = 1.0 / 60;
    const double width = source.extent().width;
    // Relative to a picture 1920 wide: 3840 gives 2 and 960 gives 0.5. A zero, negative, infinite
    // or NaN width gives 1, so that no such value spreads into the effects' sizes.
    context.unitScale = std::isfinite(width) && width > 0 ? width / 1920 : 1;
    return context;
}

}  // namespace lumetra
