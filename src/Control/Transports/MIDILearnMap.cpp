#include "Control/Transports/MIDILearnMap.h"

#include "Persistence/PersistedPayloads.h"

#include <algorithm>

namespace lumetra {

MIDILearnMap::MIDILearnMap(UserDefaults& defaults, std::shared_ptr<PersistenceHealth> health,
                           WallClock now)
    : file_(PersistedPayloads::midiBindings(),
            PersistedPayloads::midiBindings().defaultsStorage(defaults), std::move(now),
            std::move(health)) {
    auto loaded = file_.load();
    if (loaded.value()) {
        bindings_ = std::move(*loaded.value());
    }
}

void MIDILearnMap::add(MIDIBinding binding) {
    publishChange();
    std::erase_if(bindings_,
                  [&](const MIDIBinding& existing) { return existing.source == binding.source; });
    bindings_.push_back(std::move(binding));
    // A failed save is logged and recorded by the file; the list in memory keeps the binding.
    file_.save(bindings_);
}

const MIDIBinding* MIDILearnMap::binding(const MIDISource& source) const {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const MIDIBinding& b) { return b.source == source; });
    return found == bindings_.end() ? nullptr : &*found;
}

}  // namespace lumetra
