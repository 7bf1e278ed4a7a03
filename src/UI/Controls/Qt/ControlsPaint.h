#pragma once

#include "Platform/Image/Color.h"

#include <QFont>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QLayout;
class QPainter;
class QToolButton;

namespace lumetra {

// The drawing pieces the pipeline controls share: fonts by pixel size, weight and tracking,
// the capsule with its border drawn inside the edge, a symbol view and plain-text labels.
namespace ControlsPaint {

QFont face(double pixelSize, QFont::Weight weight, double tracking = 0, bool monospaced = false);
// Filled, then a 1 px border inside the edge when one is given; radius 0 makes a capsule.
void capsule(QPainter& painter, const QRectF& bounds, std::optional<Color> fill,
             std::optional<Color> border, double radius = 0);
// A label that never reads its text as rich text: names come from the disk and the operator.
QLabel* plainLabel(const QString& text, const QFont& font, Color colour, QWidget* parent = nullptr);
void setLabelColour(QLabel& label, Color colour);
// Takes every item out of the layout; its widgets hide and are deleted later.
void clearLayout(QLayout& layout);
// A group's active count on an accent capsule, right-aligned at right and centred on middle;
// gives the x where the next item to its left ends.
double activeBadge(QPainter& painter, double right, double middle, long long count,
                   double pixelSize, Color accent);
// A plain symbol button on a capsule: the configure and rename buttons.
QToolButton* capsuleSymbolButton(const std::string& symbol, Color tint, Color fill,
                                 const QString& label, QWidget* parent);
QString upper(std::string_view text);
QString qstring(std::string_view text);
Color withOpacity(Color colour, float opacity);
// A menu entry drawn in the destructive red; choosing it runs the action and closes the menu.
QAction* addDestructiveAction(QMenu& menu, const QString& text, std::function<void()> action);
// A preset's context menu at the pointer: Apply, "Rename…", a separator, the destructive
// Delete. It closes itself and goes with its owner.
QMenu* popUpPresetMenu(QWidget* owner, const QString& objectName, const QPoint& at,
                       std::function<void()> apply, std::function<void()> rename,
                       std::function<void()> remove);

}  // namespace ControlsPaint

// One symbol of the kit, drawn at a fixed side in a tint. Main thread.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string name, int side, Color tint, QWidget* parent = nullptr);
    void setSymbol(std::string name);
    void setTint(Color tint);
    const std::string& symbol() const { return name_; }
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    int side_;
    Color tint_;
};

}  // namespace lumetra
