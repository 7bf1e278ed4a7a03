#pragma once

#include "Platform/Image/Color.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace lumetra {

struct PipelineTemplate;
class SymbolView;
class Tunable;
class TunablePopover;

// The search field of the browsers and the library: the glass in the accent, a plain line
// edit that never takes the focus by itself and does nothing on Return, and a clear button
// while there is text. Main thread.
class SearchField final : public QWidget {
    Q_OBJECT
public:
    SearchField(const QString& placeholder, Color accent, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* edit() const { return edit_; }
    QToolButton* clearButton() const { return clear_; }
    std::function<void(const QString&)> onChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* clear_;
};

// A category group of a browser: folder, title, the active count while above 0, chevron.
class BrowserGroupButton final : public QAbstractButton {
    Q_OBJECT
public:
    BrowserGroupButton(const std::string& title, long long count, long long activeCount,
                       bool selected, Color accent, std::function<void()> action,
                       QWidget* parent = nullptr);
    long long activeCount() const { return activeCount_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    long long activeCount_;
    bool selected_;
    Color accent_;
};

// One look of a browser or the compact library: a tick, the display name, the person-mask
// badge, the cost with its tooltip, the "Ctrl stack" hint, and a configure button for a look
// with parameters. A click on the main part runs onSelect with the click's modifiers.
class BrowserTunableRow final : public QWidget {
    Q_OBJECT
public:
    BrowserTunableRow(std::shared_ptr<Tunable> look, bool active, Color accent,
                      TunablePopover& popover, bool showStackHint,
                      std::function<void(Qt::KeyboardModifiers)> onSelect,
                      QWidget* parent = nullptr);
    const std::shared_ptr<Tunable>& look() const { return look_; }
    bool isActive() const { return active_; }
    bool showsStackHint() const { return stackHint_ != nullptr; }
    QToolButton* configureButton() const { return configure_; }
    QLabel* costLabel() const { return cost_; }
    void select(Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<Tunable> look_;
    bool active_;
    Color accent_;
    std::function<void(Qt::KeyboardModifiers)> onSelect_;
    QWidget* main_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* stackHint_ = nullptr;
    QToolButton* configure_ = nullptr;
};

// One preset: a dot, the name, "matches" when current; a click applies; a rename button and a
// context menu with Apply, "Rename…" and the destructive Delete.
class TemplateBrowserRow final : public QWidget {
    Q_OBJECT
public:
    TemplateBrowserRow(const PipelineTemplate& preset, bool current, std::function<void()> onApply,
                       std::function<void()> onRename, std::function<void()> onDelete,
                       QWidget* parent = nullptr);
    bool isCurrent() const { return current_; }
    const std::string& presetName() const { return name_; }
    QToolButton* renameButton() const { return rename_; }
    void apply() { onApply_(); }
    void remove() { onDelete_(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::string name_;
    bool current_;
    std::function<void()> onApply_;
    std::function<void()> onRename_;
    std::function<void()> onDelete_;
    QToolButton* rename_ = nullptr;
};

}  // namespace lumetra
