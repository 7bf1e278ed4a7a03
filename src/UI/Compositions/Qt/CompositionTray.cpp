/*
 * Draws the strip of composition tiles and turns clicks and menu choices into calls on the store.
 * Data runs one way: the tray reads the store through CompositionTrayModel, builds a tile from a
 * copy of each composition, and hands it callbacks that carry only the composition's id. The
 * callbacks change the store, not the tiles; CoalescedRefresh watches the store and runs
 * refresh(), which throws the composition tiles away and builds new ones. A tile therefore never
 * updates its own data, and pointers from tiles() should not be kept across a refresh. The NO
 * COMPOSITION tile and the add button last as long as the tray.
 */
#include "UI/Compositions/Qt/CompositionTray.h"

#include "Compositions/CompositionStore.h"
#include "UI/Compositions/CompositionTileModel.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/AccessibleActions.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/EdgeFadeScrollView.h"
#include "UI/Kit/Theme.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

namespace {

// Scales the alpha the theme colour already has instead of replacing it: a colour at 0.5 with
// opacity 0.22 ends at 0.11.
QColor alpha(const Color& color, double opacity) {
    QColor c = toQColor(color);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// Sizes are in pixels, so text keeps step with the fixed pixel positions used in the paint code.
// The style hint lets Qt choose another fixed-width font where no family called "monospace"
// exists.
QFont tileFont(int pixels, QFont::Weight weight, double spacing = 0, bool mono = false) {
    QFont font;
    if (mono) {
        font.setFamily("monospace");
        font.setStyleHint(QFont::Monospace);
    }
    font.setPixelSize(pixels);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

void paintTileFrame(QPainter& painter, const QRectF& bounds, bool active, const QColor& idle) {
    // A pen is centred on its path, so the 2 px active outline reaches 1 px beyond it. The 1 px
    // inset keeps that outer half inside the widget, where it would otherwise be clipped.
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    painter.setBrush(active ? alpha(Theme::accent, 0.22) : idle);
    painter.setPen(active ? QPen(toQColor(Theme::accent), 2) : QPen(toQColor(Theme::border), 1));
    painter.drawRoundedRect(r, 8, 8);
}

// The plain round button with the sliders symbol.
class EditButton final : public QAbstractButton {
public:
    EditButton(bool tileActive, QWidget* parent) : QAbstractButton(parent), active_(tileActive) {
        setFixedSize(26, 26);
        setToolTip("Edit composition");
        setAccessibleName("Edit composition");
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(alpha(Theme::surface, 0.72));
        painter.drawEllipse(rect());
        ShowIcons::draw(painter, "slider.horizontal.3", QRectF(7, 7, 12, 12),
                        toQColor(active_ ? Theme::text : Theme::textDim));
    }

private:
    // Set once, as the tile and its button are replaced together when the active composition
    // changes.
    bool active_;
};

class AddButton final : public QAbstractButton {
public:
    explicit AddButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(46, 46);
        setToolTip("New composition");
        setAccessibleName("New composition");
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(toQColor(Theme::surfaceHi));
        painter.setPen(QPen(toQColor(Theme::border), 1));
        // The half-pixel inset centres the 1 px outline on the outermost row of pixels, covering 0
        // to 1. Without it half the line would fall outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        ShowIcons::draw(painter, "plus", QRectF(15, 15, 16, 16), Qt::white);
    }
};

}  // namespace

// MARK: NO COMPOSITION

NoCompositionTile::NoCompositionTile(QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName("NO COMPOSITION");
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// The width is made of the same pieces paintEvent() uses: 10 margin, 76 box, 10 gap, the wider of
// the two texts, 10 margin. The height is the 46 px box with 8 px above and below, 62 in all. The
// fonts measured here must stay the same as the ones drawn, or the text is cut off; rounding up
// keeps a fractional width from losing its last pixel.
QSize NoCompositionTile::sizeHint() const {
    const QFontMetricsF title(tileFont(10, QFont::Black, 1));
    const QFontMetricsF caption(tileFont(10, QFont::Bold, 0, true));
    const double text = std::max(title.horizontalAdvance("NO COMPOSITION"),
                                 caption.horizontalAdvance("direct camera"));
    return {int(std::ceil(10 + 76 + 10 + text + 10)), 46 + 16};
}

void NoCompositionTile::setActive(bool active) {
    // The tray calls this on each refresh, so an unchanged state skips the repaint.
    if (active != active_) {
        active_ = active;
        update();
    }
}

void NoCompositionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTileFrame(painter, rect(), active_, alpha(Theme::surface, 0.5));
    const QRectF box(10, 8, 76, 46);
    painter.setBrush(toQColor(Theme::surface));
    painter.setPen(QPen(toQColor(Theme::border), 1));
    painter.drawRoundedRect(box, 6, 6);
    ShowIcons::draw(painter, "rectangle",
                    QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22),
                    toQColor(active_ ? Theme::accent : Theme::textDim));
    painter.setPen(toQColor(Theme::text));
    painter.setFont(tileFont(10, QFont::Black, 1));
    // 96 is the box's right edge at 86 plus the 10 px gap. The y values here and below are text
    // baselines, not tops.
    painter.drawText(QPointF(96, 27), "NO COMPOSITION");
    painter.setPen(toQColor(Theme::textDim));
    painter.setFont(tileFont(10, QFont::Bold, 0, true));
    painter.drawText(QPointF(96, 42), "direct camera");
}

// MARK: Tile

CompositionTile::CompositionTile(const CameraComposition& composition, bool isActive,
                                 bool isEditingActive, Actions actions, QWidget* parent)
    : QWidget(parent), composition_(composition), active_(isActive), actions_(std::move(actions)) {
    setFixedSize(238, 74);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString("Select composition " + composition.name));
    // Reads accessibleName() back as the action's name, so the name has to be set before this
    // call.
    setAccessibleActions(this, {{accessibleName(), [this] {
                                     if (actions_.onSelect) {
                                         actions_.onSelect();
                                     }
                                 }}});
    setToolTip(QString::fromStdString(composition.name));
    if (!isEditingActive) {
        editButton_ = new EditButton(isActive, this);
        // Lies 9 px from the right edge and centred in height: x = 238 - 9 - 26 = 203, y = (74 -
        // 26) / 2 = 24. A left click on the button is taken by the button, so it does not also
        // select the tile.
        editButton_->move(width() - 9 - 26, (height() - 26) / 2);
        connect(editButton_, &QAbstractButton::clicked, this, [this] {
            if (actions_.onEdit) {
                actions_.onEdit();
            }
        });
    }
}

QStringList CompositionTile::menuTitles() const {
    QStringList titles;
    // Whether the callbacks are set tells the model what the tile can do, so leaving onDelete
    // empty is how the tray withholds deletion.
    for (auto item : CompositionTileModel::menuItems(composition_, bool(actions_.onDuplicate),
                                                     bool(actions_.onDelete))) {
        titles << (item == CompositionTileModel::MenuItem::edit        ? "Edit"
                   : item == CompositionTileModel::MenuItem::duplicate ? "Duplicate"
                                                                       : "Delete");
    }
    return titles;
}

void CompositionTile::triggerMenuItem(const QString& title) {
    // Checks the title against the current menu first. Without this an unknown title would fall
    // through the choice below and count as "Delete".
    if (!menuTitles().contains(title)) {
        return;
    }
    const auto& action = title == "Edit"        ? actions_.onEdit
                         : title == "Duplicate" ? actions_.onDuplicate
                                                : actions_.onDelete;
    // Checked as well because onEdit is not among the callbacks reported to the model, so a listed
    // "Edit" says nothing about it being set.
    if (action) {
        action();
    }
}

void CompositionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTileFrame(painter, rect(), active_, alpha(Theme::surfaceHi, 0.92));

    // The mini-map.
    const QRectF map(9, 14, CompositionTileModel::miniMapWidth,
                     CompositionTileModel::miniMapHeight);
    painter.setBrush(QColor(0, 0, 0, int(0.48 * 255)));
    painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
    painter.drawRoundedRect(map, 5, 5);
    painter.save();
    // Slots are clipped to the map's rounded outline, so one that reaches a corner does not spill
    // over it. The save and restore around this drop the clip again; otherwise the name and dots,
    // which lie outside the map, would not show.
    QPainterPath clip;
    clip.addRoundedRect(map, 5, 5);
    painter.setClipPath(clip);
    // Slot rectangles are relative to the map, so one at (0, 0) is painted at (9, 14). They are
    // painted in the order the model gives, later ones over earlier ones.
    for (const auto& slot : CompositionTileModel::miniMapSlots(composition_)) {
        const bool person = slot.mode == CompositionSlotMode::personMask;
        const Color& tone = person ? Theme::live : Theme::brandBlue;
        painter.setBrush(alpha(tone, person ? 0.34 : 0.32));
        painter.setPen(QPen(toQColor(tone), 1));
        painter.drawRoundedRect(
            QRectF(map.x() + slot.rect.x, map.y() + slot.rect.y, slot.rect.width, slot.rect.height),
            2, 2);
    }
    painter.restore();

    // The name, the lock, the count and the dots.
    const QFont nameFont = tileFont(10, QFont::Black, 1);
    const QFontMetricsF metrics(nameFont);
    const auto layout =
        CompositionTileModel::nameLayout(composition_.name, [&](std::string_view line) {
            // The length is passed along because a string_view need not end in a null byte.
            return metrics.horizontalAdvance(QString::fromUtf8(line.data(), int(line.size())));
        });
    // 9 margin, 76 map and 10 gap put the text column at 95. The 76 has to agree with the model's
    // map width.
    const double x = 9 + 76 + 10;
    double y = 12;
    painter.setPen(toQColor(Theme::text));
    for (const auto& line : layout.lines) {
        QFont font = nameFont;
        QString text = QString::fromStdString(line);
        if (!layout.fits) {
            const double natural = metrics.horizontalAdvance(text);
            if (natural > CompositionTileModel::nameWidth) {
                const double scale =
                    std::max(0.75, CompositionTileModel::nameWidth / std::max(natural, 1.0));
                font.setPixelSize(std::max(1, int(std::floor(10 * scale))));
                text = QFontMetricsF(font).elidedText(text, Qt::ElideRight,
                                                      CompositionTileModel::nameWidth);
            }
        }
        painter.setFont(font);
        painter.drawText(QRectF(x, y, CompositionTileModel::nameWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        // Advances by the full-size height even after a line was shrunk, so the line pitch stays
        // the same.
        y += metrics.height();
    }
    if (composition_.isBuiltIn()) {
        ShowIcons::draw(painter, "lock.fill",
                        QRectF(x + CompositionTileModel::nameWidth + 5, 14, 8, 8),
                        toQColor(Theme::textFaint));
    }
    y += 5;
    painter.setPen(toQColor(Theme::textDim));
    painter.setFont(tileFont(10, QFont::Bold, 0, true));
    painter.drawText(
        QRectF(x, y, 120, 13), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromStdString(CompositionTileModel::slotCountText(composition_.slots.size())));
    y += 13 + 5;
    double dotX = x;
    painter.setPen(Qt::NoPen);
    for (auto mode : CompositionTileModel::dotModes(composition_)) {
        painter.setBrush(
            toQColor(mode == CompositionSlotMode::personMask ? Theme::live : Theme::brandBlue));
        painter.drawEllipse(QRectF(dotX, y, 5, 5));
        // Dots are 5 px wide with 4 px between them, so the third starts at 95 + 18 = 113.
        dotX += 9;
    }
}

void CompositionTile::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, even outside its bounds. Testing the
    // position lets the user cancel by dragging off the tile.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        actions_.onSelect) {
        actions_.onSelect();
    }
}

void CompositionTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QStringList titles = menuTitles();
    for (const auto& title : titles) {
        if (title == "Delete") {
            menu.addSeparator();
        }
        menu.addAction(title);
    }
    // exec() blocks until the menu closes and returns null when it is dismissed without a choice.
    if (QAction* chosen = menu.exec(event->globalPos())) {
        triggerMenuItem(chosen->text());
    }
}

// MARK: Tray

CompositionTray::CompositionTray(CompositionStore& store, MainQueue& queue, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName("compositionTray");
    row_ = new QWidget;
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 4, 0, 4);
    rowLayout_->setSpacing(10);
    none_ = new NoCompositionTile(row_);
    rowLayout_->addWidget(none_);
    connect(none_, &QAbstractButton::clicked, this,
            [this] { CompositionTrayModel::selectNone(store_); });
    auto* scroll = new EdgeFadeScrollView(24, row_, this);
    scroll_ = scroll;
    add_ = new AddButton(this);
    connect(add_, &QAbstractButton::clicked, this, [this] { CompositionTrayModel::add(store_); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    layout->addWidget(scroll, 1);
    layout->addWidget(add_, 0, Qt::AlignVCenter);
    // Made after the widgets because its callback runs refresh(), which uses them. As a member it
    // is destroyed before the QWidget base deletes those children. The store is held by reference
    // and must outlive the tray.
    refresh_ = std::make_unique<CoalescedRefresh>(queue, std::vector<ObservableObject*>{&store_},
                                                  [this] { refresh(); });
    refresh();
}

std::vector<CompositionTile*> CompositionTray::tiles() const {
    std::vector<CompositionTile*> found;
    for (int i = 0; i < rowLayout_->count(); ++i) {
        // The cast gives null for the NO COMPOSITION tile, so only composition tiles are returned,
        // in layout order.
        if (auto* tile = qobject_cast<CompositionTile*>(rowLayout_->itemAt(i)->widget())) {
            found.push_back(tile);
        }
    }
    return found;
}

void CompositionTray::refresh() {
    // Works on the list from tiles(), so taking items out of the layout does not disturb the loop.
    for (auto* tile : tiles()) {
        rowLayout_->removeWidget(tile);
        // Deferred, so a refresh called from inside a tile's handler does not destroy that tile
        // while its code is still running. Until then hide() keeps it off the screen.
        tile->deleteLater();
        tile->hide();
    }
    const auto state = CompositionTrayModel::state(store_);
    none_->setActive(state.noCompositionActive);
    const auto& compositions = store_.compositions();
    for (std::size_t i = 0; i < compositions.size(); ++i) {
        // Tile states are matched to compositions by position, so the model must give one per
        // composition in the store's order.
        const auto& tileState = state.tiles[i];
        const UUID id = tileState.id;
        CompositionTile::Actions actions;
        // The id is captured by value. A reference or index into the store's list could point to
        // something else by the time of the click.
        actions.onSelect = [this, id] { CompositionTrayModel::select(store_, id); };
        actions.onEdit = [this, id] { CompositionTrayModel::edit(store_, id); };
        actions.onDuplicate = [this, id] { CompositionTrayModel::duplicate(store_, id); };
        if (tileState.offersDelete) {
            actions.onDelete = [this, id] { CompositionTrayModel::remove(store_, id); };
        }
        auto* tile = new CompositionTile(compositions[i], tileState.isActive,
                                         tileState.isEditingActive, std::move(actions), row_);
        rowLayout_->addWidget(tile);
        // A layout treats a hidden widget as empty, so tiles must be shown before adjustSize()
        // below can count their width.
        tile->show();
    }
    // The row now takes the width of its new content, which is what the scroll view moves across.
    row_->adjustSize();
}

void CompositionTray::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 20, 26, 200));
    painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace lumetra
