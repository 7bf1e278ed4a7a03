/*
 * Builds the panel that edits the selected slot and keeps its controls in step with the store.
 * Control goes round in a loop: a user's edit runs a handler, which passes a small mutation to
 * update(), which applies it to the slot selected at that moment; refresh() then reads the store
 * and fills the widgets again. So that filling the widgets does not count as an edit, refresh()
 * blocks their signals, and several handlers use signals that fire for user input only. The
 * widgets hold no slot state of their own, and the chips and the source menu are rebuilt rather
 * than patched.
 */
#include "UI/Compositions/Qt/SlotInspector.h"

#include "Compositions/CompositionStore.h"
#include "Platform/Text/UnicodeText.h"
#include "UI/Compositions/SlotInspectorModel.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/CapsuleButton.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/SectionLabel.h"
#include "UI/Kit/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(9);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    // HexArgb keeps the colour's alpha in the style sheet; the default form of name() would drop
    // it.
    label->setStyleSheet(QString("color: %1;").arg(toQColor(Theme::textDim).name(QColor::HexArgb)));
    return label;
}

// A plain tool button drawn as a capsule: its fill, an optional dot before the text, and the
// text on one line, dimmed while pressed. A menu, when set, still pops up on a press.
class CapsuleToolButton final : public QToolButton {
public:
    CapsuleToolButton(int height, int padding, int pixels, double spacing, QWidget* parent)
        : QToolButton(parent), height_(height), padding_(padding) {
        QFont font = this->font();
        font.setPixelSize(pixels);
        font.setWeight(QFont::Black);
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
    }

    // The dot and its gap are part of the width, so a new look needs a new layout pass as well as
    // a repaint.
    void setLook(const Color& fill, const Color& ink, std::optional<Color> dot = std::nullopt) {
        fill_ = fill;
        ink_ = ink;
        dot_ = dot;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const int dot = dot_ ? dotSize + dotGap : 0;
        // With padding 9, a dot and 40 px of text the width is 18 + 11 + 40 = 69; without the dot
        // it is 58. paintEvent() must place its parts by the same sums.
        return {padding_ * 2 + dot + fontMetrics().horizontalAdvance(text()), height_};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces QToolButton's painting altogether, so no menu arrow, icon or checked state is
    // drawn. A chip looks selected only because of the colours given to setLook().
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            painter.setOpacity(CapsuleLook::pressedContentOpacity);
        } else if (!isEnabled()) {
            painter.setOpacity(CapsuleLook::disabledContentOpacity);
        }
        CapsuleButton::paintCapsule(painter, rect(), fill_, std::nullopt);
        double x = padding_;
        if (dot_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(*dot_));
            painter.drawEllipse(QRectF(x, (height() - dotSize) / 2.0, dotSize, dotSize));
            x += dotSize + dotGap;
        }
        painter.setPen(toQColor(ink_));
        painter.setFont(font());
        // The text box runs to the right edge, over the right padding, so a small difference in
        // measured width does not clip the last letter.
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    static constexpr int dotSize = 6;
    static constexpr int dotGap = 5;
    int height_;
    int padding_;
    Color fill_ = Theme::surfaceHi;
    Color ink_ = Theme::text;
    std::optional<Color> dot_;
};

QToolButton* headerButton(const QString& label, std::string_view symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be copied while it is being painted on. The 11 px symbol is centred in 22 px
        // by the 5.5 px offset.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        ShowIcons::draw(painter, symbol, QRectF(5.5, 5.5, 11, 11), toQColor(Theme::textDim));
    }
    button->setIcon(QIcon(pixmap));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    return button;
}

QLineEdit* field(const QString& placeholder, int pixels, int height, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    QFont font = edit->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    edit->setFont(font);
    edit->setFixedHeight(height);
    edit->setTextMargins(10, 0, 10, 0);
    edit->setFrame(false);
    edit->setStyleSheet(QString("QLineEdit { background: %1; border-radius: 7px; }")
                            .arg(toQColor(Theme::surfaceHi).name()));
    return edit;
}

template <typename Enum, std::size_t N>
QComboBox* picker(const std::array<Enum, N>& cases, QWidget* parent) {
    auto* box = new QComboBox(parent);
    // Entries are added in array order, so row i stands for cases[i]. The handlers and indexOf in
    // refresh() rely on this; sorting or inserting rows would select the wrong values.
    for (Enum value : cases) {
        box->addItem(QString::fromUtf8(SlotInspectorModel::label(value).data()));
    }
    box->setFixedWidth(int(SlotInspectorModel::pickerWidth));
    return box;
}

QWidget* pickerRow(const QString& title, QComboBox* box, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption(title, row));
    layout->addStretch(1);
    layout->addWidget(box);
    return row;
}

QWidget* sliderRow(const QString& title, QSlider* slider, QLabel* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->addWidget(caption(title, row));
    top->addStretch(1);
    QFont font("monospace");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    font.setBold(true);
    value->setFont(font);
    top->addWidget(value);
    column->addLayout(top);
    // Adding the slider and the value label to this layout makes the row their parent, whatever
    // parent they were created with.
    column->addWidget(slider);
    return row;
}

}  // namespace

SlotInspector::SlotInspector(CompositionStore& store, Cameras cameras, QWidget* parent)
    : QFrame(parent), store_(store), cameras_(std::move(cameras)) {
    setObjectName("slotInspector");
    setFixedWidth(int(SlotInspectorModel::width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel("Slot", this));
    header->addStretch(1);
    up_ = headerButton("Move slot up in stack", "chevron.up", this);
    down_ = headerButton("Move slot down in stack", "chevron.down", this);
    delete_ = headerButton("Delete selected slot", "trash", this);
    header->addWidget(up_);
    header->addWidget(down_);
    header->addWidget(delete_);
    column->addLayout(header);
    // Up lowers zIndex: one step toward the back.
    connect(up_, &QToolButton::clicked, this, [this] { update([](auto& s) { s.zIndex -= 1; }); });
    connect(down_, &QToolButton::clicked, this, [this] { update([](auto& s) { s.zIndex += 1; }); });
    connect(delete_, &QToolButton::clicked, this, [this] { store_.deleteSelectedSlot(); });

    // The chips scroll sideways, without indicators, when they do not fit.
    auto* chipScroll = new QScrollArea(this);
    // Holds a 26 px chip plus the 2 px margins above and below.
    chipScroll->setFixedHeight(30);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    // The selectors reach the scroll area and the content inside its viewport, so the panel's own
    // painted background shows through.
    chipScroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* chipContent = new QWidget;
    chipLayout_ = new QHBoxLayout(chipContent);
    chipLayout_->setContentsMargins(0, 2, 0, 2);
    chipLayout_->setSpacing(6);
    // This stretch stays last and pushes the chips to the left. refresh() inserts chips in front
    // of it instead of appending.
    chipLayout_->addStretch(1);
    chipScroll->setWidget(chipContent);
    chipStrip_ = chipScroll;
    column->addWidget(chipStrip_);

    details_ = new QWidget(this);
    auto* rows = new QVBoxLayout(details_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    name_ = field("Slot name", 13, 30, details_);
    rows->addWidget(name_);
    // textEdited fires for typing but not for setText(), so filling the field from the store does
    // not write back.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string name = text.toStdString();
        update([name](auto& s) { s.name = name; });
    });

    auto* source = new QWidget(details_);
    auto* sourceColumn = new QVBoxLayout(source);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(7);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(caption("SOURCE", source));
    sourceRow->addStretch(1);
    source_ = new CapsuleToolButton(24, 9, 10, 0.8, source);
    source_->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent.
    source_->setMenu(new QMenu(source_));
    // Filled just before it opens, so it lists the cameras and tags known at that moment.
    connect(source_->menu(), &QMenu::aboutToShow, this, [this] { rebuildSourceMenu(); });
    sourceRow->addWidget(source_);
    sourceColumn->addLayout(sourceRow);
    tag_ = field("tag", 12, 28, source);
    sourceColumn->addWidget(tag_);
    connect(tag_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Replaces the whole source, kind and value together, so no camera identity stays behind.
        CompositionSlotSource tag{CompositionSlotSourceKind::tag, text.toStdString()};
        update([tag](auto& s) { s.source = tag; });
    });
    rows->addWidget(source);

    mode_ = picker(allCompositionSlotModes, details_);
    fit_ = picker(allCompositionFitModes, details_);
    blend_ = picker(allCompositionBlendModes, details_);
    rows->addWidget(pickerRow("MODE", mode_, details_));
    rows->addWidget(pickerRow("FIT", fit_, details_));
    rows->addWidget(pickerRow("BLEND", blend_, details_));
    // activated fires only when the user picks a row, unlike currentIndexChanged, which
    // setCurrentIndex() would also trigger.
    connect(mode_, &QComboBox::activated, this, [this](int i) {
        update([i](auto& s) { s.mode = allCompositionSlotModes[std::size_t(i)]; });
    });
    connect(fit_, &QComboBox::activated, this, [this](int i) {
        update([i](auto& s) { s.fit = allCompositionFitModes[std::size_t(i)]; });
    });
    connect(blend_, &QComboBox::activated, this, [this](int i) {
        update([i](auto& s) { s.blend = allCompositionBlendModes[std::size_t(i)]; });
    });

    opacity_ = new QSlider(Qt::Horizontal, details_);
    opacity_->setRange(0, SlotInspectorModel::opacitySteps);
    rotation_ = new QSlider(Qt::Horizontal, details_);
    // Sliders work in whole ticks, and the model converts them to degrees. The range is split
    // around zero so that no rotation lies in the middle; 360 steps, for example, would run from
    // -180 to 180.
    rotation_->setRange(-SlotInspectorModel::rotationSteps / 2,
                        SlotInspectorModel::rotationSteps / 2);
    opacityValue_ = new QLabel(details_);
    rotationValue_ = new QLabel(details_);
    rows->addWidget(sliderRow("OPACITY", opacity_, opacityValue_, details_));
    rows->addWidget(sliderRow("ROTATION", rotation_, rotationValue_, details_));
    // valueChanged also fires when code calls setValue(), which is why refresh() must block both
    // sliders before moving them.
    connect(opacity_, &QSlider::valueChanged, this, [this](int tick) {
        const double value = SlotInspectorModel::opacityFromTick(tick);
        update([value](auto& s) { s.opacity = value; });
    });
    connect(rotation_, &QSlider::valueChanged, this, [this](int tick) {
        const double value = SlotInspectorModel::rotationFromTick(tick);
        update([value](auto& s) { s.rotationDegrees = value; });
    });
    column->addWidget(details_);

    empty_ = new QLabel("Select a slot.", this);
    QFont emptyFont = empty_->font();
    emptyFont.setPixelSize(12);
    emptyFont.setWeight(QFont::Medium);
    empty_->setFont(emptyFont);
    empty_->setStyleSheet(
        QString("color: %1;").arg(toQColor(Theme::textFaint).name(QColor::HexArgb)));
    column->addWidget(empty_);
    // Comes last because refresh() touches nearly every widget created above.
    refresh();
}

// Looks the selection up at the time of the edit, not when the handler was connected. With nothing
// selected the mutation never runs.
void SlotInspector::update(const std::function<void(CompositionSlot&)>& mutation) {
    if (const auto& id = store_.selectedSlotID()) {
        store_.updateSlot(*id, mutation);
    }
}

std::vector<QToolButton*> SlotInspector::chips() const {
    std::vector<QToolButton*> found;
    for (int i = 0; i < chipLayout_->count(); ++i) {
        // The trailing stretch has no widget, so the cast gives null and it is skipped. The cast
        // is to QToolButton because CapsuleToolButton has no Q_OBJECT of its own.
        if (auto* chip = qobject_cast<QToolButton*>(chipLayout_->itemAt(i)->widget())) {
            found.push_back(chip);
        }
    }
    return found;
}

void SlotInspector::rebuildSourceMenu() {
    QMenu* menu = source_->menu();
    // Also deletes the old actions, which belong to the menu, along with the sources their
    // handlers captured.
    menu->clear();
    // An empty source is the default one, which stands for no particular camera or tag.
    menu->addAction("Any online camera", this, [this] { update([](auto& s) { s.source = {}; }); });
    menu->addSeparator();
    if (cameras_.paired) {
        for (const auto& [identity, name] : cameras_.paired()) {
            // The identity is what the slot stores; the name is only the label. The source is
            // captured by value since the list it came from is gone when the user chooses.
            const CompositionSlotSource camera{CompositionSlotSourceKind::camera, identity};
            menu->addAction(QString::fromStdString(name), this,
                            [this, camera] { update([camera](auto& s) { s.source = camera; }); });
        }
    }
    const auto tags = cameras_.tags ? cameras_.tags() : std::vector<std::string>{};
    if (!tags.empty()) {
        // With no paired cameras this separator directly follows the first, and QMenu by default
        // shows such neighbours as one.
        menu->addSeparator();
        for (const auto& tag : tags) {
            const CompositionSlotSource source{CompositionSlotSourceKind::tag, tag};
            // The "#" is for display only: a tag "stage" is listed as "#stage" but stored as
            // "stage".
            menu->addAction(QString::fromStdString("#" + tag), this,
                            [this, source] { update([source](auto& s) { s.source = source; }); });
        }
    }
}

// Makes the whole panel match the store, in the order header, chips, details. The pointers to the
// slot and the composition come from the store and are used to the end, so nothing called from
// here may change the store.
void SlotInspector::refresh() {
    const CompositionSlot* slot = store_.selectedSlot();
    up_->setEnabled(slot != nullptr);
    down_->setEnabled(slot != nullptr);
    delete_->setEnabled(slot != nullptr);

    for (auto* chip : chips()) {
        chipLayout_->removeWidget(chip);
        // Deferred for the case where a chip's click leads here: the chip must outlive its own
        // signal. It is hidden at once so the old and new chips are not seen together.
        chip->deleteLater();
        chip->hide();
    }
    const CameraComposition* active = store_.activeComposition();
    chipStrip_->setVisible(active && !active->slots.empty());
    if (active) {
        int at = 0;
        // The model returns positions in the slots array, not slots, so the chips can stand in a
        // different order from the array.
        for (auto index : SlotInspectorModel::chipOrder(*active)) {
            const auto& each = active->slots[index];
            const bool selected = slot && slot->id == each.id;
            auto* chip = new CapsuleToolButton(26, 9, 9, 0.8, chipLayout_->parentWidget());
            chip->setText(QString::fromStdString(UnicodeText::uppercasedUTF8(each.name)));
            chip->setCheckable(true);
            chip->setChecked(selected);
            chip->setLook(selected ? Theme::accent : Theme::surfaceHi,
                          selected ? Theme::onAccent : Theme::text,
                          each.mode == CompositionSlotMode::personMask ? Theme::live
                                                                       : Theme::brandBlue);
            // Must follow setText() and setLook(), because the size hint depends on both the text
            // and the dot.
            chip->setFixedSize(chip->sizeHint());
            // Copied for the handler, as the slot it is read from may be gone when the chip is
            // clicked.
            const UUID id = each.id;
            connect(chip, &QToolButton::clicked, this,
                    [this, id] { store_.setSelectedSlotID(id); });
            chipLayout_->insertWidget(at++, chip);
            chip->show();
            if (selected) {
                // Once laid out, the selected chip is scrolled into the strip.
                QTimer::singleShot(0, chipStrip_, [strip = chipStrip_, chip = QPointer(chip)] {
                    // Another refresh may have deleted this chip before the timer fires; the
                    // QPointer is then null. Using the strip as the timer's context drops the call
                    // if the strip itself is destroyed.
                    if (chip) {
                        static_cast<QScrollArea*>(strip)->ensureWidgetVisible(chip, 0, 0);
                    }
                });
            }
        }
    }

    details_->setVisible(slot != nullptr);
    empty_->setVisible(slot == nullptr);
    // From here on the code reads the slot. With none selected the hidden controls keep their last
    // values.
    if (!slot) {
        return;
    }
    const QString name = QString::fromStdString(slot->name);
    // setText() moves the cursor to the end. When a keystroke comes back from the store the texts
    // are equal, so skipping the call lets the user go on typing in the middle of a name.
    if (name_->text() != name) {
        QSignalBlocker block(name_);
        name_->setText(name);
    }
    // Fetched once for the lookup below. The decltype yields an empty list of the same type when
    // no function was supplied.
    const auto paired = cameras_.paired ? cameras_.paired() : decltype(cameras_.paired()){};
    const auto summary = SlotInspectorModel::sourceSummary(
        slot->source, [&](std::string_view identity) -> std::optional<std::string> {
            for (const auto& [id, display] : paired) {
                if (id == identity) {
                    return display;
                }
            }
            // An identity that is not among the paired cameras gives no name, and the summary has
            // to be made without one.
            return std::nullopt;
        });
    source_->setText(QString::fromStdString(summary).toUpper());
    const bool isTag = slot->source.kind == CompositionSlotSourceKind::tag;
    tag_->setVisible(isTag);
    const QString tag = QString::fromStdString(slot->source.value.value_or(""));
    // Same cursor rule as for the name. For other kinds of source the field is hidden and its old
    // text is left alone.
    if (isTag && tag_->text() != tag) {
        QSignalBlocker block(tag_);
        tag_->setText(tag);
    }
    const auto indexOf = [](const auto& cases, auto value) {
        // The position in the array is the row in the picker. A value not in the array would give
        // the array's size, one past the last row.
        return int(std::find(cases.begin(), cases.end(), value) - cases.begin());
    };
    {
        // Without these, setValue() would fire valueChanged, and update() would write the slider's
        // rounded value over the stored one. If a tick were one degree, a stored 12.4 would become
        // 12 merely by being shown. The block ends with this scope, so user input works again
        // right after.
        QSignalBlocker a(mode_), b(fit_), c(blend_), d(opacity_), e(rotation_);
        mode_->setCurrentIndex(indexOf(allCompositionSlotModes, slot->mode));
        fit_->setCurrentIndex(indexOf(allCompositionFitModes, slot->fit));
        blend_->setCurrentIndex(indexOf(allCompositionBlendModes, slot->blend));
        // While the user holds the handle the slider is left where it is; moving it to the stored
        // value would pull it from under the pointer.
        if (!opacity_->isSliderDown()) {
            opacity_->setValue(SlotInspectorModel::opacityTick(slot->opacity));
        }
        if (!rotation_->isSliderDown()) {
            rotation_->setValue(SlotInspectorModel::rotationTick(slot->rotationDegrees));
        }
    }
    // The texts come from the stored values, not from the ticks, and they follow the store even
    // during a drag.
    opacityValue_->setText(
        QString::fromStdString(SlotInspectorModel::formatOpacity(slot->opacity)));
    rotationValue_->setText(
        QString::fromStdString(SlotInspectorModel::formatRotation(slot->rotationDegrees)));
}

void SlotInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(22, 22, 28, 225));
    painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
    // The half-pixel inset keeps the full 1 px border within the frame.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace lumetra
