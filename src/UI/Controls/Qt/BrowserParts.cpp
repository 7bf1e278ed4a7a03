/*
 * Builds the pieces of a look or preset browser: a search field, group buttons and two kinds of
 * row, which paint their own capsule background beneath child labels and buttons. Whether a group
 * is selected, or a row active or current, is fixed in the constructor, which picks fonts, symbols
 * and colours from it, so a change of state needs a new widget. Choices leave through callbacks
 * supplied by the owner. Configuring is the exception: the row registers its button with the
 * popover as the look's anchor, and a click then sets that look's id as the configured one.
 */
#include "UI/Controls/Qt/BrowserParts.h"

#include "Styles/PipelineTemplate.h"
#include "Styles/Tunable.h"
#include "UI/Controls/ConfiguredLook.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Controls/Qt/PipelinePills.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineDisplayName.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

// Typing, setText and the clear button all end in the edit's textChanged signal, so the clear
// button's visibility and onChanged are handled in one place.
SearchField::SearchField(const QString& placeholder, Color accent, QWidget* parent)
    : QWidget(parent) {
    setObjectName("searchField");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(new SymbolView("magnifyingglass", 11, accent));
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(placeholder);
    edit_->setFrame(false);
    edit_->setFont(face(12, QFont::Medium));
    // Click focus keeps the edit out of the Tab chain.
    edit_->setFocusPolicy(Qt::ClickFocus);
    edit_->setStyleSheet("QLineEdit { background: transparent; }");
    row->addWidget(edit_, 1);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setAccessibleName("Clear search");
    clear_->setFixedSize(13, 13);
    clear_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    (new SymbolView("xmark.circle.fill", 11, Theme::textFaint, clear_))->move(1, 1);
    // The edit starts empty and has sent no textChanged yet, so the button must be hidden by hand.
    // While hidden it takes no room in the layout and the edit fills the row.
    clear_->hide();
    row->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, this, [this] { edit_->clear(); });
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        // The owner may leave onChanged unset, and calling an empty std::function throws.
        if (onChanged) {
            onChanged(text);
        }
    });
}

QString SearchField::text() const {
    return edit_->text();
}
// Notifies onChanged just as typing does, but setting the text already there emits nothing.
void SearchField::setText(const QString& text) {
    edit_->setText(text);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    capsule(painter, rect(), Theme::surfaceHi, Theme::border, 7);
}

// The total count appears only in the tooltip; the painted badge shows activeCount. The action is
// called without a check, so it must not be empty.
BrowserGroupButton::BrowserGroupButton(const std::string& title, long long count,
                                       long long activeCount, bool selected, Color accent,
                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), activeCount_(activeCount), selected_(selected), accent_(accent) {
    setObjectName("browserGroupButton");
    setText(qstring(title));
    setToolTip(QString("%1 items").arg(count));
    setCursor(Qt::PointingHandCursor);
    setFont(face(12, selected ? QFont::Bold : QFont::Medium));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The width is fixed and the height follows the font: metrics 16 high give a button of 174 by 30.
QSize BrowserGroupButton::sizeHint() const {
    return {174, fontMetrics().height() + 14};
}

// Lays out from the right edge inwards, with right marking where free space ends. At a width of
// 174 the chevron spans 156 to 165 and right drops to 148; a 16 px badge then moves it to 124,
// leaving the title 95 px from its start at 29.
void BrowserGroupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (selected_) {
        capsule(painter, rect(), Theme::surfaceHi, Theme::borderStrong, 6);
    }
    const double middle = height() / 2.0;
    ShowIcons::draw(painter, "folder", QRectF(9, middle - 6, 12, 12),
                    toQColor(selected_ ? accent_ : Theme::textDim));
    double right = width() - 9;
    ShowIcons::draw(painter, "chevron.right", QRectF(right - 9, middle - 4.5, 9, 9),
                    toQColor(Theme::textFaint));
    right -= 17;
    if (activeCount_ >= 1) {
        right = activeBadge(painter, right, middle, activeCount_, 9, accent_);
    }
    // activeBadge leaves its own font and pen on the painter, so the title's are set after it. The
    // font must also be the widget's own, since the eliding below measures with fontMetrics().
    painter.setFont(font());
    painter.setPen(toQColor(Theme::text));
    // A very narrow button can push right below 29; the width then stops at 0 instead of going
    // negative.
    const QRectF titleRect(29, 0, std::max(0.0, right - 29), height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(titleRect.width())));
}

// The look must not be null, and the popover must outlive the row because the configure button's
// handler keeps a reference to it. The body reads look_, since the look parameter has already been
// moved from.
BrowserTunableRow::BrowserTunableRow(std::shared_ptr<Tunable> look, bool active, Color accent,
                                     TunablePopover& popover, bool showStackHint,
                                     std::function<void(Qt::KeyboardModifiers)> onSelect,
                                     QWidget* parent)
    : QWidget(parent),
      look_(std::move(look)),
      active_(active),
      accent_(accent),
      onSelect_(std::move(onSelect)) {
    setObjectName("browserTunableRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(8);
    main_ = new QWidget(this);
    // Mouse events pass through main_ and its children to the row itself, where mouseReleaseEvent
    // tests the position against main_'s geometry.
    main_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QHBoxLayout(main_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(9);
    label->addWidget(new SymbolView(active_ ? "checkmark.circle.fill" : "circle", 13,
                                    active_ ? accent_ : Theme::textFaint));
    auto* name = plainLabel(qstring(PipelineDisplayName::name(*look_)),
                            face(12, active_ ? QFont::Bold : QFont::Medium), Theme::text);
    name->setObjectName("rowName");
    label->addWidget(name);
    if (look_->usesPersonMask()) {
        label->addWidget(new PersonMaskBadge(accent_, active_, false));
    }
    label->addStretch(1);
    // The stretch gives main_ all the spare width, so the clickable part reaches from the tick up
    // to the cost label and not just to the end of the name.
    row->addWidget(main_, 1);
    const auto cost = Rules::costLabel(look_->performanceCost());
    cost_ = plainLabel(qstring(cost.text), face(9, QFont::DemiBold, 0.4), Theme::textDim);
    cost_->setObjectName("costLabel");
    cost_->setToolTip(qstring(cost.tooltip));
    row->addWidget(cost_);
    if (showStackHint) {
        stackHint_ = plainLabel(qstring(Rules::stackHintText), face(9, QFont::DemiBold, 0.4),
                                Theme::textDim);
        stackHint_->setObjectName("stackHint");
        stackHint_->setToolTip(qstring(Rules::stackHintTooltip));
        row->addWidget(stackHint_);
    }
    if (Rules::showsConfigureButton(*look_)) {
        configure_ = capsuleSymbolButton(
            "slider.horizontal.3", active_ ? Theme::onAccent : Theme::textDim,
            active_ ? accent_ : Theme::surfaceHi, qstring(Rules::configureLabel(*look_)), this);
        configure_->setObjectName("configureButton");
        row->addWidget(configure_);
        // The anchor is registered under the same id that the click sets, so the two must stay
        // equal for the popover to match them. The handler holds a copy of the id, not the look.
        popover.setAnchor(std::string(look_->id()), look_, configure_);
        connect(configure_, &QToolButton::clicked, this,
                [&popover, id = std::string(look_->id())] { popover.configured().set(id); });
    }
    setCursor(Qt::PointingHandCursor);
}

// Also open to callers without a mouse event; with no onSelect it does nothing.
void BrowserTunableRow::select(Qt::KeyboardModifiers modifiers) {
    if (onSelect_) {
        onSelect_(modifiers);
    }
}

void BrowserTunableRow::mouseReleaseEvent(QMouseEvent* event) {
    // Only the main part takes clicks; the cost and the hint do nothing.
    if (event->button() == Qt::LeftButton &&
        main_->geometry().contains(event->position().toPoint())) {
        select(event->modifiers());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// An active row is tinted with the accent at low opacity so that the labels on top stay readable.
void BrowserTunableRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (active_) {
        capsule(painter, rect(), withOpacity(accent_, 0.16f), withOpacity(accent_, 0.45f), 6);
    } else {
        capsule(painter, rect(), withOpacity(Theme::surface, 0.35f), Theme::border, 6);
    }
}

// Keeps only the preset's name, so the preset itself need not outlive the row. The three callbacks
// are called without a check and must not be empty.
TemplateBrowserRow::TemplateBrowserRow(const PipelineTemplate& preset, bool current,
                                       std::function<void()> onApply,
                                       std::function<void()> onRename,
                                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      name_(preset.name),
      current_(current),
      onApply_(std::move(onApply)),
      onRename_(std::move(onRename)),
      onDelete_(std::move(onDelete)) {
    setObjectName("templateBrowserRow");
    auto* row = new QHBoxLayout(this);
    // The left margin of 26 leaves room for the dot, which paintEvent draws from x 9 to 17.
    row->setContentsMargins(26, 7, 9, 7);
    row->setSpacing(8);
    auto* name =
        plainLabel(qstring(name_), face(12, current_ ? QFont::Bold : QFont::Medium), Theme::text);
    name->setObjectName("rowName");
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name);
    row->addStretch(1);
    if (current_) {
        auto* matches = plainLabel("matches", face(9, QFont::DemiBold, 0.4), Theme::textDim);
        matches->setObjectName("matches");
        matches->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(matches);
    }
    setToolTip(qstring(current_ ? Rules::currentRowTooltip : Rules::applyRowTooltip));
    rename_ = capsuleSymbolButton("pencil", Theme::textDim, Theme::surfaceHi, "Rename", this);
    rename_->setObjectName("renameButton");
    connect(rename_, &QToolButton::clicked, this, [this] { onRename_(); });
    row->addWidget(rename_);
    setCursor(Qt::PointingHandCursor);
}

// The whole row applies the preset, except the rename button, which takes its own clicks. A
// release outside the row is passed on without applying.
void TemplateBrowserRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        onApply_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The row owns the menu, so the menu and its handlers, which point back to the row, go when the
// row does.
void TemplateBrowserRow::contextMenuEvent(QContextMenuEvent* event) {
    popUpPresetMenu(
        this, "templateRowMenu", event->globalPos(), [this] { onApply_(); },
        [this] { onRename_(); }, [this] { onDelete_(); });
}

void TemplateBrowserRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (current_) {
        capsule(painter, rect(), withOpacity(Theme::brandBlue, 0.16f),
                withOpacity(Theme::brandBlue, 0.45f), 6);
    } else {
        capsule(painter, rect(), withOpacity(Theme::surface, 0.35f), Theme::border, 6);
    }
    // The square is 8 px a side and capsule gets no radius, so the corners round by 4 and make a
    // circle: filled when current, otherwise just an outline.
    const QRectF dot(9, height() / 2.0 - 4, 8, 8);
    capsule(painter, dot, current_ ? std::optional(Theme::brandBlue) : std::nullopt,
            current_ ? Theme::brandBlue : Theme::textFaint);
}

}  // namespace lumetra
