#pragma once

#include "Updates/UpdateActivity.h"
#include "Updates/Updater.h"

#include <functional>

namespace lumetra {

// The updater's delegate: logs each event under "updates" and keeps the last cycle's finding
// in activity; a cycle that found nothing of its own leaves how it finished. Main thread.
class UpdateActivityRecorder final : public Updater::Delegate {
public:
    UpdateActivity activity;
    // The wall clock unless a test gives another.
    std::function<UpdateActivity::Date()> now = [] { return std::chrono::system_clock::now(); };
    bool resultRecordedThisCycle = false;

    static std::string_view choiceText(UpdateChoice choice);

    void didFinishLoadingFeed(std::size_t itemCount) override;
    void didFindValidUpdate(const std::string& version) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void didAbort(const UpdateError& error) override;
    void userDidMakeChoice(UpdateChoice choice, const std::string& version) override;
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override;
};

}  // namespace lumetra
