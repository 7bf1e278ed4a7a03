#pragma once

#include "Compositions/CameraComposition.h"
#include "UI/Kit/CoalescedRefresh.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;

namespace lumetra {

class CompositionStore;
class MainQueue;

// The leading tile that switches the program back to plain camera output.
class NoCompositionTile final : public QAbstractButton {
    Q_OBJECT
public:
    explicit NoCompositionTile(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
};

// One composition: its mini-map, name, slot count and dots, an edit button outside editing and
// a context menu. 238 × 74 px.
class CompositionTile final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onEdit;
        std::function<void()> onDuplicate;
        // Empty for a built-in.
        std::function<void()> onDelete;
    };

    CompositionTile(const CameraComposition& composition, bool isActive, bool isEditingActive,
                    Actions actions, QWidget* parent = nullptr);

    const CameraComposition& composition() const { return composition_; }
    bool isActive() const { return active_; }
    // Null while editing.
    QAbstractButton* editButton() const { return editButton_; }
    // The context menu's titles, in order ("Edit", "Duplicate", "Delete").
    QStringList menuTitles() const;
    void triggerMenuItem(const QString& title);
    QSize sizeHint() const override { return {238, 74}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CameraComposition composition_;
    bool active_;
    Actions actions_;
    QAbstractButton* editButton_ = nullptr;
};

// The strip of composition tiles in an edge-fading scroll view with the add button beside it.
// Redraws on every change of the store. Main thread.
class CompositionTray final : public QWidget {
    Q_OBJECT
public:
    CompositionTray(CompositionStore& store, MainQueue& queue, QWidget* parent = nullptr);

    NoCompositionTile* noCompositionTile() const { return none_; }
    std::vector<CompositionTile*> tiles() const;
    QAbstractButton* addButton() const { return add_; }
    QWidget* scrollView() const { return scroll_; }
    // Rebuilds the tiles from the store now.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CompositionStore& store_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QWidget* scroll_;
    NoCompositionTile* none_;
    QAbstractButton* add_;
    std::unique_ptr<CoalescedRefresh> refresh_;
};

}  // namespace lumetra
