#pragma once

#include "Compositions/CameraComposition.h"

#include <QFrame>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace lumetra {

class CompositionStore;

// The editor's panel for the selected slot: stacking, delete, the slot chips, name, source,
// mode, fit, blend, opacity and rotation. Every control writes through the store at once.
// Main thread; refresh() follows the store.
class SlotInspector final : public QFrame {
    Q_OBJECT
public:
    struct Cameras {
        // Paired cameras in the registry's order: identity and display name.
        std::function<std::vector<std::pair<std::string, std::string>>()> paired;
        std::function<std::vector<std::string>()> tags;
    };

    SlotInspector(CompositionStore& store, Cameras cameras, QWidget* parent = nullptr);

    void refresh();

    QToolButton* moveUpButton() const { return up_; }
    QToolButton* moveDownButton() const { return down_; }
    QToolButton* deleteButton() const { return delete_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* tagField() const { return tag_; }
    QToolButton* sourceMenuButton() const { return source_; }
    QComboBox* modePicker() const { return mode_; }
    QComboBox* fitPicker() const { return fit_; }
    QComboBox* blendPicker() const { return blend_; }
    QSlider* opacitySlider() const { return opacity_; }
    QSlider* rotationSlider() const { return rotation_; }
    QLabel* opacityValue() const { return opacityValue_; }
    QLabel* rotationValue() const { return rotationValue_; }
    QLabel* emptyLine() const { return empty_; }
    std::vector<QToolButton*> chips() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update(const std::function<void(CompositionSlot&)>& mutation);
    void rebuildSourceMenu();

    CompositionStore& store_;
    Cameras cameras_;
    QToolButton* up_;
    QToolButton* down_;
    QToolButton* delete_;
    QWidget* chipStrip_;
    QHBoxLayout* chipLayout_;
    QWidget* details_;
    QLineEdit* name_;
    QToolButton* source_;
    QLineEdit* tag_;
    QComboBox* mode_;
    QComboBox* fit_;
    QComboBox* blend_;
    QSlider* opacity_;
    QSlider* rotation_;
    QLabel* opacityValue_;
    QLabel* rotationValue_;
    QLabel* empty_;
};

}  // namespace lumetra
