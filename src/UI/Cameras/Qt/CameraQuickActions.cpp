/*
 * Shows a two-by-two grid of small buttons that switch to a camera or toggle its place in the mix.
 * update() fetches the cells' symbols, labels and tooltips from CameraQuickActionCells and stores
 * them in the grid, and each button reads that shared state when it paints. A click goes to
 * activate(), which picks one of the two callbacks from the cell's content.
 */
#include "UI/Cameras/Qt/CameraQuickActions.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// One square cell: its symbol on a rounded rectangle.
class CameraQuickActions::Cell final : public QAbstractButton {
public:
    // The grid is both parent and reference, so Qt deletes the cell with the grid. The index must
    // be valid in cells_.
    Cell(CameraQuickActions& grid, int index) : QAbstractButton(&grid), grid_(grid), index_(index) {
        setFixedSize(CameraQuickActionCells::cellSize, CameraQuickActionCells::cellSize);
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab, while a mouse click does not take the focus.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabling is only drawn here: the button stays enabled for Qt and still emits clicks,
        // which activate() then drops.
        painter.setOpacity(grid_.enabled_ ? 1 : CameraQuickActionCells::dimmedOpacity);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(shape, toQColor(isDown() ? Theme::borderStrong : Theme::surfaceHi));
        if (hasFocus()) {
            painter.setPen(QPen(toQColor(Theme::brandBlue), 1));
            painter.drawPath(shape);
        }
        const auto& cell = grid_.cells_[std::size_t(index_)];
        const QColor tint = toQColor(cell.tintedBlue ? Theme::brandBlue : Theme::textDim);
        const double side = 12;
        // Centres the symbol; in a cell 24 wide it would start at (24 - 12) / 2 = 6.
        ShowIcons::draw(painter, cell.symbol,
                        QRectF((width() - side) / 2, (height() - side) / 2, side, side), tint);
    }

private:
    CameraQuickActions& grid_;
    int index_;
};

CameraQuickActions::CameraQuickActions(QWidget* parent)
    : QWidget(parent), cells_(CameraQuickActionCells::cells(false, true, std::nullopt)) {
    ProbeAnchor::mark(this, "camera.quickActions");
    const int side = CameraQuickActionCells::gridSide();
    setFixedSize(side, side);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    // Must cover every entry of cells_, because update() uses the same index for cells_ and
    // buttons_.
    for (int index = 0; index < 4; ++index) {
        auto* button = new Cell(*this, index);
        button->setObjectName(QString("camera.quick.%1").arg(index));
        connect(button, &QAbstractButton::clicked, this, [this, index] { activate(index); });
        // Fills row by row: index 1 goes to row 0, column 1 and index 2 to row 1, column 0.
        grid->addWidget(button, index / 2, index % 2);
        buttons_[std::size_t(index)] = button;
    }
    // Needs all the buttons in place, since it writes their names and tooltips.
    update(false, true, std::nullopt);
}

void CameraQuickActions::update(bool isInMix, bool actionsEnabled,
                                const std::optional<std::string>& disabledReason) {
    cells_ = CameraQuickActionCells::cells(isInMix, actionsEnabled, disabledReason);
    enabled_ = actionsEnabled;
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        buttons_[index]->setAccessibleName(q(cells_[index].label));
        buttons_[index]->setToolTip(q(cells_[index].toolTip));
    }
    // Qualified because this class's own update() hides the one from QWidget.
    QWidget::update();
    // The buttons paint from cells_ and enabled_, so each is told to repaint after those change.
    for (auto* button : buttons_) {
        button->update();
    }
}

void CameraQuickActions::activate(int index) {
    if (!enabled_) {
        return;
    }
    const auto& cell = cells_[std::size_t(index)];
    // A cell with a transition is a switch; one without is the mix toggle. An unset callback makes
    // the click do nothing, and a switch never falls through to the toggle.
    if (cell.transition) {
        if (onSwitch) {
            onSwitch(*cell.transition);
        }
    } else if (onToggleMix) {
        onToggleMix();
    }
}

void CameraQuickActions::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(enabled_ ? 1 : CameraQuickActionCells::dimmedOpacity);
    // The half-pixel inset puts the 1 px border on whole pixels inside the widget: at width 50 the
    // line runs along 0.5 and 49.5, covering the first and last pixel.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 7, 7);
    painter.fillPath(shape, toQColor(Theme::surface));
    painter.setPen(QPen(toQColor(Theme::border), 1));
    painter.drawPath(shape);
}

}  // namespace lumetra
