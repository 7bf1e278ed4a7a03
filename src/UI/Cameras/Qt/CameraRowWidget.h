#pragma once

#include "Platform/Runtime/Signal.h"
#include "Receiver/CameraPanelSource.h"
#include "UI/Cameras/CameraRowArrangement.h"
#include "UI/Cameras/CameraRowModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;

namespace lumetra {

class CameraQuickActions;

class CameraExposureControls;
class MainQueue;
class PulseDot;
class SymbolView;
class RecordPopover;
class StreamHealthDetailsView;

// One camera's row in the cameras card: thumbnail, state dot, name, kind, identity, tags,
// battery, status chip and its controls, in the first of three arrangements that fits its width
// (CameraRowArrangement). A value view: everything it changes goes out through its actions.
// Texts from cameras are shown as plain text. Main thread.
class CameraRowWidget final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(CameraSelectionClick)> onSelectClick;
        std::function<void(CameraTransition)> onSwitch;
        std::function<void()> onToggleMix;
        std::function<void()> onTogglePause;
        std::function<void()> onEdit;
        std::function<void(CameraRoleCoordinator::CameraRole)> onSetRole;
        std::function<void()> onForget;
        // The USB exposure entry's controls; none hides the entry.
        CameraExposureControls* exposure = nullptr;
    };

    // queue: the clock of the state dot's pulse.
    CameraRowWidget(const CameraRowModel& model, Actions actions, MainQueue& queue,
                    QWidget* parent = nullptr);

    // Rebuilds the row when the model differs; counts "CameraRow.body" when it does.
    void setModel(const CameraRowModel& model);
    const CameraRowModel& model() const { return model_; }
    void setThumbnail(const QImage& image);

    QPushButton* healthButton() const { return health_; }
    // The USB exposure entry (hidden unless the model shows it) and its open popover, or null.
    QPushButton* exposureButton() const { return exposure_; }
    RecordPopover* exposurePopover() const;
    // The sun's tint: brand blue while manual exposure is in force, else dim.
    bool exposureLooksManual() const { return exposureManual_; }
    // Opens the stream-health details above the icon; they follow the row's record while open.
    void openHealthDetails();
    // The open details, or null.
    StreamHealthDetailsView* healthDetails() const;
    // Opens the status word's hint above it, when it has one.
    void openStatusHint();
    // The open hint, or null.
    QLabel* statusHint() const;

    CameraRowArrangement arrangement() const { return arrangement_; }
    // The row's three parts, as placed by the arrangement.
    QWidget* lead() const { return lead_; }
    QWidget* trailing() const { return trailing_; }
    QWidget* actionsBox() const { return actionsBox_; }
    PulseDot* pulseDot() const { return pulse_; }
    // As narrow as the last arrangement lets it be.
    QSize minimumSizeHint() const override;

    // The forget confirmation's answer, for tests: true forgets.
    std::function<bool(const QString& title, const QString& message)> confirmForget;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();
    void arrange(CameraRowArrangement arrangement);
    void arrangeForWidth();
    void toggleExposure();
    void refreshExposureTint();

    CameraRowModel model_;
    Actions actions_;
    QImage thumbnail_;
    QLabel* thumbnailView_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* weak_ = nullptr;
    QLabel* role_ = nullptr;
    QLabel* identity_ = nullptr;
    QLabel* tags_ = nullptr;
    QPushButton* health_ = nullptr;
    QPointer<RecordPopover> healthPopover_;
    QPointer<RecordPopover> statusPopover_;
    PulseDot* pulse_ = nullptr;
    QWidget* lead_ = nullptr;
    QWidget* trailing_ = nullptr;
    QWidget* actionsBox_ = nullptr;
    QHBoxLayout* firstLine_ = nullptr;
    QHBoxLayout* secondLine_ = nullptr;
    CameraRowArrangement arrangement_ = CameraRowArrangement::oneLine;
    QLabel* battery_ = nullptr;
    QPushButton* status_ = nullptr;
    QPushButton* rename_ = nullptr;
    CameraQuickActions* quickActions_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* exposure_ = nullptr;
    SymbolView* exposureSymbol_ = nullptr;
    QPointer<RecordPopover> exposurePopover_;
    bool exposureManual_ = false;
    Subscription exposureWatch_;
    MainQueue& queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
