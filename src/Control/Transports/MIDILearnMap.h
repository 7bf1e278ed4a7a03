#pragma once

#include "Control/Transports/MIDIBinding.h"
#include "Persistence/PersistedJSONFile.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"

#include <memory>
#include <vector>

namespace lumetra {

class PersistenceHealth;
class UserDefaults;

// The app's MIDI bindings, stored under "lumetra.midi.learnmap" (schema version in the sidecar
// key beside it) and written whole on every change. At most one binding per source when built
// by add; a stored list is used as it stands, the first match winning. Main thread.
class MIDILearnMap : public ObservableObject {
public:
    // Loads once: unreadable data starts an empty list (the payload is quarantined), a newer
    // schema keeps what still decodes and refuses writes for the rest of the run.
    MIDILearnMap(UserDefaults& defaults, std::shared_ptr<PersistenceHealth> health,
                 WallClock now = systemWallClock());

    const std::vector<MIDIBinding>& bindings() const { return bindings_; }
    // Replaces any binding of the same source, appends this one and saves the list.
    void add(MIDIBinding binding);
    // The first binding of the source, or none.
    const MIDIBinding* binding(const MIDISource& source) const;

private:
    PersistedJSONFile<std::vector<MIDIBinding>> file_;
    std::vector<MIDIBinding> bindings_;
};

}  // namespace lumetra
