#pragma once

#include "Platform/Image/Color.h"
#include "UI/Controls/Qt/ControlsPaint.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QToolButton;

namespace lumetra {

struct PipelineTemplate;
class Tunable;
class TunablePopover;

// The person-detection symbol: 9 px compact, else 11; on a filled pill in onAccent at 0.85,
// else in the accent. Main thread.
class PersonMaskBadge final : public SymbolView {
    Q_OBJECT
public:
    PersonMaskBadge(Color accent, bool active, bool compact, QWidget* parent = nullptr);
};

// The panel header's "CUSTOM" tag: outlined in the brand blue.
class CustomTag final : public QLabel {
    Q_OBJECT
public:
    explicit CustomTag(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One look as a capsule: its display name upper-cased, the person-mask badge, and an adjust
// button when the look has parameters or is an effect. A click runs onTap; a Ctrl-click runs
// onCmdTap when given, else onTap. The adjust button opens the host's parameter pop-over.
// Main thread.
class TunablePill final : public QWidget {
    Q_OBJECT
public:
    TunablePill(std::shared_ptr<Tunable> look, bool isOn, Color accent, TunablePopover& popover,
                std::function<void()> onTap, std::function<void()> onCmdTap = {},
                QWidget* parent = nullptr);

    const std::shared_ptr<Tunable>& look() const { return look_; }
    bool isOn() const { return isOn_; }
    // Runs the click rule with the click's modifiers.
    void click(Qt::KeyboardModifiers modifiers);
    QToolButton* adjustButton() const { return adjust_; }
    QString shownText() const;
    // Makes the pill a drag source of its look's id as text/plain and a drop target of plain
    // text; onDrop gets the dropped texts and says whether the drop is accepted.
    void enableReordering(std::function<bool(const std::vector<std::string>&)> onDrop);
    // What a drop of this MIME data does; false when refused.
    bool dropTexts(const std::vector<std::string>& texts);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::shared_ptr<Tunable> look_;
    bool isOn_;
    Color accent_;
    std::function<void()> onTap_;
    std::function<void()> onCmdTap_;
    std::function<bool(const std::vector<std::string>&)> onDrop_;
    QPoint pressedAt_;
    bool dragged_ = false;
    QLabel* name_ = nullptr;
    QToolButton* adjust_ = nullptr;
};

// One preset as a capsule: a click applies it; the context menu offers Apply, "Rename…" and
// the destructive Delete. Main thread.
class TemplatePill final : public QLabel {
    Q_OBJECT
public:
    TemplatePill(const PipelineTemplate& preset, bool isCurrent, std::function<void()> onApply,
                 std::function<void()> onRename, std::function<void()> onDelete,
                 QWidget* parent = nullptr);

    const std::string& presetName() const { return name_; }
    bool isCurrent() const { return isCurrent_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::string name_;
    bool isCurrent_;
    std::function<void()> onApply_;
    std::function<void()> onRename_;
    std::function<void()> onDelete_;
};

}  // namespace lumetra
