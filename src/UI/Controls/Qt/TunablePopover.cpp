/*
 * Keeps one pop-over in step with the configured look. Each change signal runs follow(), which
 * closes a panel shown for another look and opens a new one at the button recorded for the current
 * id. Closing reports back through onClosed with shownID_, so that field has to keep the old id
 * until the close is done.
 */
#include "UI/Controls/Qt/TunablePopover.h"

#include "UI/Controls/ConfiguredLook.h"
#include "UI/Controls/Qt/TunablePanel.h"
#include "UI/Recordings/Qt/RecordPopover.h"

namespace lumetra {

TunablePopover::TunablePopover(ConfiguredLook& configured, PipelineControlActions& actions,
                               QWidget* host)
    : QObject(host), configured_(configured), actions_(actions), host_(host) {
    observation_ = configured_.changes().connect([this] { follow(); });
}

TunablePopover::~TunablePopover() {
    if (popover_) {
        // Cleared first, so that a close during deletion cannot call back into this dying object.
        popover_->onClosed = nullptr;
        delete popover_.data();
    }
}

void TunablePopover::setAnchor(const std::string& lookID, std::shared_ptr<Tunable> look,
                               QWidget* anchor) {
    anchors_[lookID] = {std::move(look), anchor};
}

RecordPopover* TunablePopover::popover() const {
    return popover_ && popover_->isVisible() ? popover_.data() : nullptr;
}

void TunablePopover::follow() {
    const auto& id = configured_.id();
    if (popover_ && popover_->isVisible() && (!id || *id != shownID_)) {
        popover_->close();
    }
    if (!id || (popover() && shownID_ == *id)) {
        return;
    }
    auto anchor = anchors_.find(*id);
    // An entry can outlast its button: the QPointer then reads null and nothing opens.
    if (anchor == anchors_.end() || !anchor->second.widget || !host_) {
        return;
    }
    if (!popover_) {
        popover_ = new RecordPopover(host_->window());
        popover_->setObjectName("tunablePopover");
    }
    popover_->onClosed = [this, configured = &configured_] { configured->clearIf(shownID_); };
    shownID_ = *id;
    popover_->open(new TunablePanel(anchor->second.look, actions_), anchor->second.widget);
}

}  // namespace lumetra
