#pragma once

#include "Updates/Updater.h"

namespace lumetra {

class UpdateController;

// The updater's presentation questions, answered by its controller; with no controller a
// scheduled update is shown and nothing is cleared. Main thread.
class UpdateUserDriverDelegate final : public Updater::UserDriverDelegate {
public:
    UpdateController* owner = nullptr;

    bool shouldShowScheduledUpdate(const std::string& version) override;
    void willShowUpdate(bool showsItself, const std::string& version) override;
    void willFinishUpdateSession() override;
};

}  // namespace lumetra
