#pragma once

#include "Platform/Runtime/Signal.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

namespace lumetra {

class ConfiguredLook;
class PipelineControlActions;
class RecordPopover;
class Tunable;

// The one parameter pop-over of a host: while the host's configured look has an anchor (its
// adjust button), a TunablePanel for that look shows under it; an outside click or Escape
// closes it and clears the configured look. The pop-over outlives the pills that come and go
// as the host refreshes. Main thread.
class TunablePopover final : public QObject {
    Q_OBJECT
public:
    TunablePopover(ConfiguredLook& configured, PipelineControlActions& actions, QWidget* host);
    ~TunablePopover() override;

    // The button a look's panel hangs from; a later anchor for the same look replaces it.
    void setAnchor(const std::string& lookID, std::shared_ptr<Tunable> look, QWidget* anchor);
    // The open pop-over, or null.
    RecordPopover* popover() const;
    ConfiguredLook& configured() const { return configured_; }

private:
    struct Anchor {
        std::shared_ptr<Tunable> look;
        QPointer<QWidget> widget;
    };
    void follow();

    ConfiguredLook& configured_;
    PipelineControlActions& actions_;
    QPointer<QWidget> host_;
    QPointer<RecordPopover> popover_;
    std::string shownID_;
    std::map<std::string, Anchor> anchors_;
    Subscription observation_;
};

}  // namespace lumetra
