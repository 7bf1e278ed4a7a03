#pragma once

#include "Platform/Runtime/Signal.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The one look of a host (the styles bar, the library card) whose parameter pop-over is open:
// an adjust button sets it, closing the pop-over clears it, so at most one is open per host.
// Observable: publishes before each real change; changes() fires after it. Main thread.
class ConfiguredLook : public ObservableObject {
public:
    const std::optional<std::string>& id() const { return id_; }
    bool isConfigured(std::string_view lookID) const { return id_ && *id_ == lookID; }
    void set(std::optional<std::string> id) {
        if (id == id_) {
            return;
        }
        publishChange();
        id_ = std::move(id);
        changes_.emit();
    }
    Signal<>& changes() { return changes_; }
    void clear() { set(std::nullopt); }
    // Clears only while lookID is the open one: a late close of an older pop-over leaves a newer
    // one alone.
    void clearIf(std::string_view lookID) {
        if (isConfigured(lookID)) {
            clear();
        }
    }

private:
    std::optional<std::string> id_;
    Signal<> changes_;
};

}  // namespace lumetra
