/*
 * Turns compositions and the store's state into plain values for a tray to draw, and its controls'
 * actions into store calls. A name is split into candidate lines, and the first candidate whose
 * lines all fit is taken; dots, mini-map and menu come from one composition. The tray functions
 * keep no state of their own. Those given an id make that composition active first, because the
 * store's edit, duplicate and delete calls take no id.
 */
#include "UI/Compositions/CompositionTileModel.h"

#include "Compositions/CompositionStore.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace lumetra {

namespace CompositionTileModel {

namespace {

// Joins the half-open range from..to with single spaces: for A, B, C, the range 1 to 3 gives "B
// C". The words passed in are never empty, so a non-empty text means that a word came before.
std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty()) {
            text += ' ';
        }
        text += words[i];
    }
    return text;
}

// An accented letter such as É takes two bytes in UTF-8 but counts as one here, so accents don't
// make a line seem longer when splits are compared.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts code points: every byte that does not continue a sequence.
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

std::vector<std::vector<std::string>> nameCandidates(std::string_view name) {
    const std::string upper = UnicodeText::uppercasedUTF8(name);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= upper.size()) {
        const std::size_t space = upper.find(' ', start);
        const std::size_t end = space == std::string::npos ? upper.size() : space;
        // Runs of spaces, and spaces at either end, give empty pieces, which are dropped.
        if (end > start) {
            words.push_back(upper.substr(start, end - start));
        }
        if (space == std::string::npos) {
            break;
        }
        start = space + 1;
    }
    // With no word or only one there is nothing to split. The text is returned as it is, outer
    // spaces included, so the result holds at least one candidate even for an empty name.
    if (words.size() < 2) {
        return {{upper}};
    }
    std::vector<std::vector<std::string>> splits;
    for (std::size_t k = 1; k < words.size(); ++k) {
        splits.push_back({joined(words, 0, k), joined(words, k, words.size())});
    }
    const auto longer = [](const std::vector<std::string>& lines) {
        return std::max(characters(lines[0]), characters(lines[1]));
    };
    // For "A BB CCCC" the longer lines are 7 ("BB CCCC") and 4 (both lines), so "A BB" over "CCCC"
    // comes first. On a tie the earlier break stays ahead.
    std::stable_sort(splits.begin(), splits.end(),
                     [&](const auto& a, const auto& b) { return longer(a) < longer(b); });
    std::vector<std::vector<std::string>> candidates{{joined(words, 0, words.size())}};
    candidates.insert(candidates.end(), splits.begin(), splits.end());
    return candidates;
}

NameLayout nameLayout(std::string_view name, const std::function<double(std::string_view)>& measure,
                      double width) {
    const auto candidates = nameCandidates(name);
    for (const auto& lines : candidates) {
        if (std::all_of(lines.begin(), lines.end(),
                        [&](const auto& line) { return measure(line) <= width; })) {
            return {lines, true};
        }
    }
    // Index 1 is the most balanced split, since index 0 holds the whole name on one line.
    return {candidates.size() >= 2 ? candidates[1] : candidates[0], false};
}

std::string slotCountText(std::size_t count) {
    return count == 1 ? "1 slot" : std::to_string(count) + " slots";
}

std::vector<CompositionSlotMode> dotModes(const CameraComposition& composition) {
    std::vector<CompositionSlotMode> modes;
    for (const auto& slot : composition.slots) {
        if (modes.size() == maxDots) {
            break;
        }
        modes.push_back(slot.mode);
    }
    return modes;
}

std::vector<MiniMapSlot> miniMapSlots(const CameraComposition& composition, double width,
                                      double height) {
    // Pointers are sorted so that neither the slots are copied nor the composition's own order
    // changes.
    std::vector<const CompositionSlot*> ordered;
    for (const auto& slot : composition.slots) {
        ordered.push_back(&slot);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->zIndex < b->zIndex; });
    std::vector<MiniMapSlot> drawn;
    for (const auto* slot : ordered) {
        // The minimum applies after scaling: a width of 0.05 in a 76 px box is 3.8 px and becomes
        // 5, while x and y stay as scaled.
        const double w = std::max(slot->frame.width * width, miniMapMinimumSlot);
        const double h = std::max(slot->frame.height * height, miniMapMinimumSlot);
        drawn.push_back({{slot->frame.x * width, slot->frame.y * height, w, h}, slot->mode});
    }
    return drawn;
}

std::vector<MenuItem> menuItems(const CameraComposition& composition, bool hasDuplicate,
                                bool hasDelete) {
    std::vector<MenuItem> items{MenuItem::edit};
    if (hasDuplicate) {
        items.push_back(MenuItem::duplicate);
    }
    if (hasDelete && !composition.isBuiltIn()) {
        items.push_back(MenuItem::remove);
    }
    return items;
}

}  // namespace CompositionTileModel

namespace CompositionTrayModel {

State state(const CompositionStore& store) {
    State result;
    result.noCompositionActive = !store.isEnabled();
    const auto* active = store.activeComposition();
    for (const auto& composition : store.compositions()) {
        // An active composition isn't marked while the store is disabled. The editing flag is the
        // store's and so is the same for every tile.
        result.tiles.push_back({composition.id,
                                store.isEnabled() && active && active->id == composition.id,
                                store.isEditing(), !composition.isBuiltIn()});
    }
    return result;
}

void selectNone(CompositionStore& store) {
    store.setEnabled(false);
}

void select(CompositionStore& store, const UUID& id) {
    // Made active before enabling, so that the store isn't switched on with the previous choice.
    store.setActive(id);
    store.setEnabled(true);
}

void edit(CompositionStore& store, const UUID& id) {
    store.setActive(id);
    store.beginEditing();
}

void duplicate(CompositionStore& store, const UUID& id) {
    store.setActive(id);
    store.duplicateActiveComposition();
}

// Makes no built-in check itself; menuItems and offersDelete are where the offer is withheld.
void remove(CompositionStore& store, const UUID& id) {
    store.setActive(id);
    store.deleteActiveComposition();
}

void add(CompositionStore& store) {
    store.addComposition();
}

}  // namespace CompositionTrayModel

}  // namespace lumetra
