#pragma once

#include "Room/CameraPanelSource.h"
#include "UI/Cameras/CameraRowModel.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace lumetra {

// One camera's row in the cameras card: thumbnail, state dot, name, kind, identity, tags,
// battery, status chip and its controls. A value view: everything it changes goes out through
// its actions. Texts from cameras are shown as plain text. Main thread.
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
    };

    CameraRowWidget(const CameraRowModel& model, Actions actions, QWidget* parent = nullptr);

    // Rebuilds the row when the model differs; counts "CameraRow.body" when it does.
    void setModel(const CameraRowModel& model);
    const CameraRowModel& model() const { return model_; }
    void setThumbnail(const QImage& image);

    // The forget confirmation's answer, for tests: true forgets.
    std::function<bool(const QString& title, const QString& message)> confirmForget;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();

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
    QLabel* health_ = nullptr;
    QLabel* battery_ = nullptr;
    QPushButton* status_ = nullptr;
    QPushButton* rename_ = nullptr;
    QWidget* quickActions_ = nullptr;
    std::vector<QPushButton*> transitionButtons_;
    QPushButton* mixButton_ = nullptr;
    QPushButton* pause_ = nullptr;
};

}  // namespace lumetra
