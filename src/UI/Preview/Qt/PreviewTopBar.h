#pragma once

#include "Diagnostics/SystemHealthAdvisory.h"
#include "Pairing/FirewallState.h"
#include "Pairing/LocalNetworkPermissionProbe.h"
#include "UI/Kit/CoalescedRefresh.h"
#include "UI/Preview/PreviewTopBarItems.h"
#include "UI/Preview/Qt/RecordingStatusChip.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lumetra {

class OperatorStatusChipView;
class OutputConfig;
class OutputPresence;
class PersistenceHealth;
class PersistenceHealthChip;
class PreviewCapsule;
class PreviewReceiver;
class PreviewTopBarLayout;
class ShowReceiver;
class StylePipeline;

// The strip of chips and buttons along the preview's top edge, in PreviewTopBarLayout: what
// records, the server and the state files, the show states, the output window, copied
// diagnostics, the test pattern, frame sharing, the stream, the camera on air, the operator
// warnings, detach and settings. Each chip that reports a state ends it when clicked. It
// follows the observed objects through one coalesced refresh. Main thread.
class PreviewTopBar final : public QWidget {
    Q_OBJECT
public:
    struct SharingState {
        bool serverRunning = false;
        bool isReceiving = false;
    };
    struct Inputs {
        StylePipeline* styles = nullptr;
        ShowReceiver* showReceiver = nullptr;
        // The neutral receiver when none.
        std::shared_ptr<PreviewReceiver> receiver;
        OutputConfig* output = nullptr;
        OutputPresence* presence = nullptr;
        std::optional<RecordingStatusChip::Source> recordings;
        PersistenceHealth* health = nullptr;
        // Frame sharing: none while it is off.
        std::function<std::optional<SharingState>()> sharing;
        std::function<std::optional<SystemHealthAdvisory::Chip>()> healthChip;
        std::function<LocalNetworkState()> localNetwork;
        std::function<std::optional<FirewallState>()> firewall;
        std::function<bool()> showCopied;
        // Widgets of other features, taken into the bar when given.
        QWidget* serverChip = nullptr;
        std::function<bool()> serverChipShown;
        QWidget* streamChip = nullptr;
        std::function<bool()> streamChipShown;
        std::optional<std::string> cameraNameOverride;
        std::function<void()> onDetach;
        std::function<void()> onSettings;
        std::vector<ObservableObject*> observed;
    };

    static constexpr const char* settingsLabel = "Settings (Ctrl+,)";

    PreviewTopBar(Inputs inputs, MainQueue& queue, QWidget* parent = nullptr);
    ~PreviewTopBar() override;

    // Reads every input again and lays the bar out.
    void refresh();
    PreviewTopBarLayout& barLayout() const { return *layout_; }
    // The visible items' widgets, in bar order.
    std::vector<QWidget*> visibleItems() const;

    QSize sizeHint() const override;

private:
    Inputs inputs_;
    MainQueue& queue_;
    PreviewTopBarLayout* layout_;
    RecordingStatusChip* recording_ = nullptr;
    PersistenceHealthChip* persistence_ = nullptr;
    std::array<PreviewCapsule*, 4> showStates_{};
    PreviewCapsule* output_;
    PreviewCapsule* copied_;
    PreviewCapsule* testPattern_;
    PreviewCapsule* sharing_;
    PreviewCapsule* camera_;
    QWidget* detach_;
    QWidget* settings_;
    std::map<std::string, OperatorStatusChipView*> operatorChips_;
    std::unique_ptr<CoalescedRefresh> refresh_;

    PreviewReceiver& receiver() const;
    QWidget* widgetFor(const PreviewTopBarItems::Item& item) const;
    void act(const std::function<void()>& action);
};

}  // namespace lumetra
