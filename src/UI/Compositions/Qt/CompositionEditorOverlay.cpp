/*
 * Paints the composition editor over the picture and turns mouse and text input into store edits.
 * The store holds the composition; the widget keeps only its controls and the drag in progress,
 * and reads slots afresh for each paint and mouse event. Store changes lead to refresh(), which
 * updates the controls and accessible actions, places the bars and repaints. A press selects a
 * slot and arms a drag, moves send new frames, and a release ends it. Painting and hit testing
 * share one picture rectangle, so that what is clicked is what is seen.
 */
#include "UI/Compositions/Qt/CompositionEditorOverlay.h"

#include "Compositions/CompositionStore.h"
#include "Platform/Text/UnicodeText.h"
#include "UI/Compositions/SlotInspectorModel.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/AccessibleActions.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace lumetra {

namespace Geometry = CompositionEditorGeometry;

namespace {

// Scales the colour's own alpha instead of replacing it: a colour at 0.5 with opacity 0.18 ends at
// 0.09.
QColor alpha(const Color& color, double opacity) {
    QColor c = toQColor(color);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// The bar's plain buttons: the symbol, then the label, on a capsule of fill.
QPushButton* barButton(const QString& text, std::string_view symbol, const QString& help,
                       const Color& fill, const Color& ink, int height, int padding,
                       QWidget* parent) {
    // The space keeps the label clear of the symbol.
    auto* button = new QPushButton(" " + text, parent);
    QPixmap icon(11, 11);
    // A new pixmap's content is undefined until filled, and the symbol doesn't cover all of it.
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        ShowIcons::draw(painter, symbol, QRectF(0, 0, 11, 11), toQColor(ink));
    }
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(11, 11));
    button->setToolTip(help);
    // Set explicitly because the visible text starts with a space.
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setFixedHeight(height);
    QFont font = button->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    button->setFont(font);
    // HexArgb keeps the alpha, without which the clear fill of the Slot button would turn opaque.
    // A radius of half the height makes the ends round: 14 for a height of 28.
    button->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-radius: %3px; "
                                  "padding: 0 %4px; }")
                              .arg(toQColor(fill).name(QColor::HexArgb))
                              .arg(toQColor(ink).name(QColor::HexArgb))
                              .arg(height / 2)
                              .arg(padding));
    return button;
}

class TopBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside the
    // widget and on whole pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(22, 22, 28, 225));
        painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

// The controls are children of this widget or of the top bar, so Qt deletes them with it; the raw
// pointers own nothing.
CompositionEditorOverlay::CompositionEditorOverlay(CompositionStore& store, MainQueue& queue,
                                                   Inputs inputs, QWidget* parent)
    : QWidget(parent), store_(store), inputs_(std::move(inputs)) {
    setObjectName("compositionEditorOverlay");
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    topBar_ = new TopBar(this);
    topBar_->setObjectName("compositionEditorTopBar");
    auto* row = new QHBoxLayout(topBar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    name_ = new QLineEdit(topBar_);
    name_->setPlaceholderText("Composition");
    name_->setFixedSize(220, 28);
    name_->setTextMargins(10, 0, 10, 0);
    name_->setFrame(false);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(12);
    nameFont.setBold(true);
    name_->setFont(nameFont);
    name_->setStyleSheet(QString("QLineEdit { background: %1; border-radius: 7px; }")
                             .arg(toQColor(Theme::surfaceHi).name()));
    // textEdited reports the user's typing but not setText, so refresh() can write the name
    // without sending it back to the store as a rename.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { store_.renameActiveComposition(text.toStdString()); });
    row->addWidget(name_);
    addSlot_ = barButton("Slot", "rectangle.badge.plus", "Add camera slot", Color::clear(),
                         Theme::text, 28, 10, topBar_);
    connect(addSlot_, &QPushButton::clicked, this, [this] { store_.addSlot(); });
    row->addWidget(addSlot_);
    // The stretch pushes Cancel and Save to the right end.
    row->addStretch(1);
    cancel_ = barButton("Cancel", "xmark", "Discard composition edits", Theme::surfaceHi,
                        Theme::text, 30, 12, topBar_);
    connect(cancel_, &QPushButton::clicked, this, [this] { store_.cancelEditing(); });
    row->addWidget(cancel_);
    save_ = barButton("Save", "checkmark", "Save composition edits", Theme::live, Theme::onAccent,
                      30, 12, topBar_);
    connect(save_, &QPushButton::clicked, this, [this] { store_.saveEditing(); });
    row->addWidget(save_);

    inspector_ = new SlotInspector(store_, inputs_.cameras, this);
    // Created after the controls, since its callback uses the name field, the bar and the
    // inspector.
    refresh_ = std::make_unique<CoalescedRefresh>(queue, std::vector<ObservableObject*>{&store_},
                                                  [this] { refresh(); });
    // Fills in the first state directly instead of waiting for a store change.
    refresh();
}

CompositionEditorOverlay::~CompositionEditorOverlay() = default;

// Without a pictureRect function the whole overlay serves as the picture.
Rect CompositionEditorOverlay::currentPictureRect() const {
    if (inputs_.pictureRect) {
        return inputs_.pictureRect();
    }
    return {0, 0, double(width()), double(height())};
}

void CompositionEditorOverlay::refresh() {
    const auto* active = store_.activeComposition();
    name_->setVisible(active != nullptr);
    const QString name = active ? QString::fromStdString(active->name) : QString();
    // A focused field is left alone: each keystroke renames the composition and so can lead back
    // here, and setText would then move the cursor while the user types.
    if (name_->text() != name && !name_->hasFocus()) {
        name_->setText(name);
    }
    inspector_->refresh();
    // Each slot is selected by its named action, as by a click.
    std::vector<AccessibleAction> actions;
    // The list is rebuilt on each refresh to follow added, removed and renamed slots, and stays
    // empty without an active composition. Each action captures the id by value, as the slot
    // itself may be gone when it runs.
    if (active != nullptr) {
        for (const auto& slot : active->slots) {
            actions.emplace_back(QString::fromStdString("Select slot " + slot.name),
                                 [this, id = slot.id] {
                                     store_.setSelectedSlotID(id);
                                     update();
                                 });
        }
    }
    setAccessibleActions(this, std::move(actions));
    placeBars();
    update();
}

// Runs after a refresh as well as a resize, because the inspector's height follows its content.
void CompositionEditorOverlay::placeBars() {
    const Size panel{double(width()), double(height())};
    const Rect bar = Geometry::topBarRect(panel);
    topBar_->setGeometry(int(std::lround(bar.x)), int(std::lround(bar.y)), int(bar.width),
                         int(bar.height));
    inspector_->adjustSize();
    const Point centre = Geometry::inspectorCentre(panel);
    const int h = inspector_->sizeHint().height();
    // The geometry gives a centre, but Qt wants the top left: a centre of (800, 400) with a height
    // of 301 gives x 650 and y 250, after rounding 249.5.
    inspector_->setGeometry(int(centre.x - Geometry::inspectorWidth / 2),
                            int(std::lround(centre.y - h / 2.0)), int(Geometry::inspectorWidth), h);
}

void CompositionEditorOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBars();
}

std::optional<std::pair<QRectF, QRectF>> CompositionEditorOverlay::stepButtons(
    const CompositionSlot& slot) const {
    // Stepping needs a selected slot and at least two cameras to step between. Painting and
    // pressing both ask here, so a button that isn't drawn can't be hit.
    if (store_.selectedSlotID() != slot.id || !inputs_.candidates ||
        inputs_.candidates(slot).size() < 2) {
        return std::nullopt;
    }
    // Padding 8, the name (13), 5, the camera line (14), 5, then the buttons.
    const QRectF previous(8, 8 + 13 + 5 + 14 + 5, 14, 14);
    // The first button's top is at 45, and the second starts at x 28, after a 6 px gap. The
    // offsets repeat the text positions in paintSlot, so the two must change together.
    return std::pair{previous, previous.translated(14 + 6, 0)};
}

void CompositionEditorOverlay::paintSlot(QPainter& painter, const CompositionSlot& slot,
                                         const Rect& picture) {
    const Rect r = Geometry::slotRect(slot.frame, picture);
    const bool selected = store_.selectedSlotID() == slot.id;
    painter.save();
    // Moves the origin to the slot's centre, turns, then steps back by half the size. From here on
    // (0, 0) is the slot's unturned top left, the same frame that stepButtons and slotLocal use.
    painter.translate(r.x + r.width / 2, r.y + r.height / 2);
    painter.rotate(slot.rotationDegrees);  // clockwise on screen for positive degrees
    painter.translate(-r.width / 2, -r.height / 2);
    const QRectF local(0, 0, r.width, r.height);
    if (!Geometry::isFullFrame(slot)) {
        painter.setBrush(selected ? alpha(Theme::accent, 0.18) : QColor(0, 0, 0, 46));
        QPen pen =
            selected ? QPen(toQColor(Theme::accent), 2) : QPen(toQColor(Theme::borderStrong), 1);
        // Dash lengths count in pen widths; this pen is 1 wide, so they are 6 px and 4 px.
        if (!selected) {
            pen.setDashPattern({6, 4});
        }
        painter.setPen(pen);
        // Half the pen's width, 1 when selected and 0.5 otherwise, keeps the stroke inside the
        // slot.
        const double inset = pen.widthF() / 2;
        painter.drawRoundedRect(local.adjusted(inset, inset, -inset, -inset), 6, 6);
    }
    QFont nameFont = font();
    nameFont.setPixelSize(9);
    nameFont.setWeight(QFont::Black);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    painter.setFont(nameFont);
    painter.setPen(toQColor(Theme::text));
    // The width is held at zero for slots narrower than the 16 px of padding.
    painter.drawText(QRectF(8, 8, std::max(0.0, r.width - 16), 13),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(UnicodeText::uppercasedUTF8(slot.name)));
    if (selected) {
        const auto candidates =
            inputs_.candidates ? inputs_.candidates(slot) : std::vector<std::string>{};
        // The store picks the identity from the candidates. When it returns none, the label
        // describes the slot's source in the warning colour instead.
        const auto identity = store_.selectedIdentity(slot.id, candidates);
        QFont line = font();
        line.setPixelSize(10);
        line.setWeight(QFont::DemiBold);
        painter.setFont(line);
        QString text;
        if (identity) {
            painter.setPen(toQColor(Theme::text));
            const std::string shown = inputs_.displayName ? inputs_.displayName(*identity) : "";
            text = QString::fromStdString(shown.empty() ? *identity : shown);
        } else {
            painter.setPen(toQColor(Theme::warn));
            text = QString::fromStdString(SlotInspectorModel::emptySourceLabel(slot.source));
        }
        painter.drawText(QRectF(8, 8 + 13 + 5, std::max(0.0, r.width - 16), 14),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        if (auto buttons = stepButtons(slot)) {
            ShowIcons::draw(painter, "chevron.left", buttons->first, toQColor(Theme::text));
            ShowIcons::draw(painter, "chevron.right", buttons->second, toQColor(Theme::text));
        }
    }
    if (!Geometry::isFullFrame(slot)) {
        // In a 200 × 100 slot the handle's centre is at (190, 90). The radius of 6 plus half the 1
        // px pen on each side gives the full diameter of 13.
        const QPointF centre(r.width - Geometry::handleInset, r.height - Geometry::handleInset);
        painter.setBrush(toQColor(selected ? Theme::accent : Theme::textDim));
        painter.setPen(QPen(QColor(0, 0, 0, 115), 1));
        const double radius = Geometry::handleDiameter / 2 - 0.5;
        painter.drawEllipse(centre, radius, radius);
    }
    // Drops the rotation and offset, so that the next slot starts from the overlay's coordinates
    // again.
    painter.restore();
}

void CompositionEditorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The grid at 14 % white, the layer at 24 %.
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.14 * 0.24)), 1));
    // Adding 0.5 centres each 1 px line on a pixel; on whole coordinates antialiasing would spread
    // it over two. The pen's alpha works out at 8.568 and is cut to 8.
    for (double x : Geometry::gridLines(width())) {
        painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
    }
    for (double y : Geometry::gridLines(height())) {
        painter.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    }
    const auto* active = store_.activeComposition();
    // The grid is already drawn by now, so it shows even without a composition.
    if (!active) {
        return;
    }
    const Rect picture = currentPictureRect();
    // Slots drawn later cover earlier ones, in the same order by which hitTest decides who takes a
    // click.
    for (auto index : Geometry::drawingOrder(*active)) {
        paintSlot(painter, active->slots[index], picture);
    }
}

void CompositionEditorOverlay::mousePressEvent(QMouseEvent* event) {
    // Any new press ends a drag in progress, including one with another button.
    drag_.reset();
    const auto* active = store_.activeComposition();
    if (event->button() != Qt::LeftButton || !active) {
        return;
    }
    const Point at{event->position().x(), event->position().y()};
    const Rect picture = currentPictureRect();
    const auto hit = Geometry::hitTest(at, *active, picture);
    if (!hit) {
        return;
    }
    const CompositionSlot& slot = active->slots[hit->index];
    // Tested before a drag is armed, so that a step doesn't also move the slot. Only a selected
    // slot has these buttons: the first click on a slot selects it, and a later one can step its
    // camera. The point is turned back into the slot's own frame, so rotated slots work too.
    if (auto buttons = stepButtons(slot)) {
        const Point local = Geometry::slotLocal(at, slot, picture);
        const QPointF q(local.x, local.y);
        const int offset = buttons->first.contains(q) ? -1 : buttons->second.contains(q) ? 1 : 0;
        if (offset != 0) {
            store_.selectCamera(offset, slot.id, inputs_.candidates(slot));
            return;
        }
    }
    // Selection happens on the press itself, whether or not a drag follows.
    store_.setSelectedSlotID(slot.id);
    drag_.emplace(slot.id,
                  hit->onHandle ? Geometry::Drag::Kind::resize : Geometry::Drag::Kind::move, at);
    update();
}

void CompositionEditorOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_) {
        return;
    }
    const auto* active = store_.activeComposition();
    const CompositionSlot* slot = nullptr;
    if (active) {
        // Looked up by id on every move, because the composition may change during a drag and a
        // kept pointer could dangle.
        for (const auto& each : active->slots) {
            if (each.id == drag_->slot()) {
                slot = &each;
            }
        }
    }
    const Rect picture = currentPictureRect();
    const auto frame =
        drag_->moveTo({event->position().x(), event->position().y()},
                      slot ? slot->frame : NormalizedRect{}, {picture.width, picture.height});
    if (frame) {
        // A slot gone meanwhile: the store ignores its id.
        store_.updateSlot(drag_->slot(), [kind = drag_->kind(), f = *frame](CompositionSlot& s) {
            // Writes only the pair that this drag controls. A move leaves the size alone and a
            // resize the position, so changes made to the other pair meanwhile are kept.
            if (kind == Geometry::Drag::Kind::move) {
                s.frame.x = f.x;
                s.frame.y = f.y;
            } else {
                s.frame.width = f.width;
                s.frame.height = f.height;
            }
        });
        update();
    }
}

// Sends no frame, as each step has already gone to the store. The release of any button ends the
// drag.
void CompositionEditorOverlay::mouseReleaseEvent(QMouseEvent*) {
    drag_.reset();
}

}  // namespace lumetra
