#pragma once

#include "Compositions/CameraComposition.h"
#include "Platform/Image/Geometry.h"
#include "UI/Compositions/CompositionEditorGeometry.h"
#include "UI/Compositions/Qt/SlotInspector.h"
#include "UI/Kit/CoalescedRefresh.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace lumetra {

class CompositionStore;
class MainQueue;

// The editor drawn over the program picture while the store is editing: grid, slot outlines
// with labels and handles, the top bar and the slot inspector. Slots map onto the rectangle
// where the composed picture is drawn (pictureRect); the bars keep their places in the whole
// overlay. Every drag step and keystroke goes to the store at once. Main thread.
class CompositionEditorOverlay final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // The picture's rectangle in the overlay's coordinates.
        std::function<Rect()> pictureRect;
        // The cameras that may fill a slot, in the receiver's order.
        std::function<std::vector<std::string>(const CompositionSlot&)> candidates;
        // A camera's name for the label; the identity when empty.
        std::function<std::string(const std::string& identity)> displayName;
        SlotInspector::Cameras cameras;
    };

    CompositionEditorOverlay(CompositionStore& store, MainQueue& queue, Inputs inputs,
                             QWidget* parent = nullptr);
    ~CompositionEditorOverlay() override;

    QLineEdit* nameField() const { return name_; }
    QPushButton* addSlotButton() const { return addSlot_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    SlotInspector* inspector() const { return inspector_; }
    QWidget* topBar() const { return topBar_; }
    Rect currentPictureRect() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeBars();
    void paintSlot(QPainter& painter, const CompositionSlot& slot, const Rect& picture);
    // The step buttons' rectangles in the slot's own frame, when shown.
    std::optional<std::pair<QRectF, QRectF>> stepButtons(const CompositionSlot& slot) const;

    CompositionStore& store_;
    Inputs inputs_;
    QWidget* topBar_;
    QLineEdit* name_;
    QPushButton* addSlot_;
    QPushButton* cancel_;
    QPushButton* save_;
    SlotInspector* inspector_;
    std::optional<CompositionEditorGeometry::Drag> drag_;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
