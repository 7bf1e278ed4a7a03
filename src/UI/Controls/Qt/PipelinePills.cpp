/*
 * Provides the capsule-shaped controls for looks and presets, with the small badges that go with
 * them. A look's pill turns mouse events into either a click or a drag: the press records the
 * position, a long enough move starts a drag carrying the look's id, and a release without a drag
 * runs the click rule. Drops come back as text and go to the handler given to enableReordering. A
 * preset's pill only applies on a click or opens a menu.
 */
#include "UI/Controls/Qt/PipelinePills.h"

#include "Styles/PipelineTemplate.h"
#include "Styles/Tunable.h"
#include "UI/Controls/ConfiguredLook.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/TunablePopover.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Library/PipelineDisplayName.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

QFont pillFont() {
    return face(10, QFont::Bold, 1);
}

}  // namespace

PersonMaskBadge::PersonMaskBadge(Color accent, bool active, bool compact, QWidget* parent)
    : SymbolView("person.crop.rectangle", compact ? 9 : 11,
                 active ? withOpacity(Theme::onAccent, 0.85f) : accent, parent) {
    setObjectName("personMaskBadge");
    setAccessibleName(qstring(Rules::personMaskLabel));
    setToolTip(qstring(Rules::personMaskTooltip));
    // The tooltip needs the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

CustomTag::CustomTag(QWidget* parent) : QLabel(parent) {
    setObjectName("customTag");
    setTextFormat(Qt::PlainText);
    setText("CUSTOM");
    setFont(face(8, QFont::Bold, 1));
    setContentsMargins(6, 2, 6, 2);
    setLabelColour(*this, Theme::brandBlue);
}

void CustomTag::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Color border = Theme::brandBlue;
    border.alpha = 0.6f;
    capsule(painter, rect(), std::nullopt, border);
    // Ended before the base call, which opens its own painter on this widget to draw the text.
    painter.end();
    QLabel::paintEvent(event);
}

// The look must not be null, as it is read throughout the constructor. The on state is fixed here
// and sets the text and symbol colours, so a pill whose state changes has to be built anew.
TunablePill::TunablePill(std::shared_ptr<Tunable> look, bool isOn, Color accent,
                         TunablePopover& popover, std::function<void()> onTap,
                         std::function<void()> onCmdTap, QWidget* parent)
    : QWidget(parent),
      look_(std::move(look)),
      isOn_(isOn),
      accent_(accent),
      onTap_(std::move(onTap)),
      onCmdTap_(std::move(onCmdTap)) {
    setObjectName("tunablePill");
    const Color content = isOn_ ? Theme::onAccent : Theme::text;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 7, 11, 7);
    row->setSpacing(8);
    auto* label = new QHBoxLayout();
    label->setSpacing(5);
    name_ = plainLabel(upper(PipelineDisplayName::name(*look_)), pillFont(), content);
    name_->setObjectName("pillName");
    label->addWidget(name_);
    if (look_->usesPersonMask()) {
        label->addWidget(new PersonMaskBadge(accent_, isOn_, true));
    }
    // Joining the layouts also gives the mask badge, created without a parent, this pill as its
    // parent.
    row->addLayout(label);
    // When the rule says no, adjust_ stays null and adjustButton() returns null, so callers have
    // to check it.
    if (Rules::showsAdjustButton(*look_)) {
        adjust_ = new QToolButton(this);
        adjust_->setObjectName("adjustButton");
        adjust_->setAutoRaise(true);
        adjust_->setCursor(Qt::PointingHandCursor);
        adjust_->setFixedSize(14, 14);
        const QString configure = qstring(Rules::configureLabel(*look_));
        adjust_->setAccessibleName(configure);
        adjust_->setToolTip(configure);
        adjust_->setStyleSheet("QToolButton { border: none; background: transparent; }");
        auto* symbol = new SymbolView("slider.horizontal.3", 11, content, adjust_);
        symbol->move(1, 1);
        row->addWidget(adjust_);
        // The anchor is registered under the same id that the click below puts into the pop-over's
        // configured state. The click handler holds the pop-over by reference, so it must outlive
        // the button.
        popover.setAnchor(std::string(look_->id()), look_, adjust_);
        connect(adjust_, &QToolButton::clicked, this,
                [&popover, id = std::string(look_->id())] { popover.configured().set(id); });
    }
    setAccessibleName(qstring(Rules::pillAccessibleName(*look_, isOn_)));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString TunablePill::shownText() const {
    return name_->text();
}

// The rule is told whether a command handler exists, which lets a Ctrl-click fall back to the
// plain tap. On macOS, Qt reports the Command key as ControlModifier by default. A plain tap
// without a handler does nothing.
void TunablePill::click(Qt::KeyboardModifiers modifiers) {
    const auto action =
        Rules::clickAction(modifiers.testFlag(Qt::ControlModifier), bool(onCmdTap_));
    if (action == Rules::ClickAction::commandTap) {
        onCmdTap_();
    } else if (onTap_) {
        onTap_();
    }
}

// A stored handler is also what switches dragging on: the move and drag-enter handlers both test
// onDrop_, so before this call the pill only clicks.
void TunablePill::enableReordering(std::function<bool(const std::vector<std::string>&)> onDrop) {
    onDrop_ = std::move(onDrop);
    setAcceptDrops(true);
    setToolTip(qstring(Rules::dragTooltip));
}

bool TunablePill::dropTexts(const std::vector<std::string>& texts) {
    return onDrop_ && onDrop_(texts);
}

void TunablePill::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = event->position().toPoint();
    // Clears a flag left by an earlier drag whose release never reached this pill; otherwise the
    // next click would be swallowed.
    dragged_ = false;
    QWidget::mousePressEvent(event);
}

void TunablePill::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes and must reach the platform's threshold. With a
    // threshold of 10, a move of 6 and 3 is still a click, while 6 and 4 starts a drag.
    if (!onDrop_ || !(event->buttons() & Qt::LeftButton) || dragged_ ||
        (event->position().toPoint() - pressedAt_).manhattanLength() <
            QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Set before exec, which can process further events, so that another move cannot start a
    // second drag.
    dragged_ = true;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    data->setText(qstring(look_->id()));
    drag->setMimeData(data);
    drag->setPixmap(grab());
    // Blocks until the drag ends, so a pill that takes the drop has already run its handler when
    // this returns.
    drag->exec(Qt::MoveAction);
}

void TunablePill::dragEnterEvent(QDragEnterEvent* event) {
    // Only the presence of text is checked here; the handler judges the content at the drop.
    if (onDrop_ && event->mimeData()->hasText()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void TunablePill::dropEvent(QDropEvent* event) {
    std::vector<std::string> texts;
    // Empty or missing text leaves the list empty, and the handler is still asked and decides
    // whether to accept.
    if (event->mimeData()->hasText() && !event->mimeData()->text().isEmpty()) {
        texts.push_back(event->mimeData()->text().toStdString());
    }
    if (dropTexts(texts)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TunablePill::mouseReleaseEvent(QMouseEvent* event) {
    // A release that ends a drag must not count as a click as well.
    if (dragged_) {
        dragged_ = false;
        return;
    }
    // Sliding off the pill before letting go cancels the click. The modifiers are those held at
    // the release, not at the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        click(event->modifiers());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TunablePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isOn_) {
        capsule(painter, rect(), accent_, withOpacity(accent_, 0.65f));
    } else {
        capsule(painter, rect(), Theme::surfaceHi, Theme::border);
    }
}

TemplatePill::TemplatePill(const PipelineTemplate& preset, bool isCurrent,
                           std::function<void()> onApply, std::function<void()> onRename,
                           std::function<void()> onDelete, QWidget* parent)
    : QLabel(parent),
      name_(preset.name),
      isCurrent_(isCurrent),
      onApply_(std::move(onApply)),
      onRename_(std::move(onRename)),
      onDelete_(std::move(onDelete)) {
    setObjectName("templatePill");
    setTextFormat(Qt::PlainText);
    setText(upper(name_));
    setFont(pillFont());
    setAlignment(Qt::AlignCenter);
    setLabelColour(*this, isCurrent_ ? Theme::onAccent : Theme::text);
    setAccessibleName("Apply preset " + qstring(name_));
    setToolTip(qstring(Rules::templatePillTooltip));
    setCursor(Qt::PointingHandCursor);
    // Must follow the text and font calls, because sizeHint measures both.
    setFixedSize(sizeHint());
}

// Adds 11 on the left and right and 7 above and below, the same padding as a look's pill. Text of
// 50 by 13 gives 72 by 27.
QSize TemplatePill::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {text.width() + 22, text.height() + 14};
}

void TemplatePill::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (isCurrent_) {
        capsule(painter, rect(), Theme::brandBlue, withOpacity(Theme::brandBlue, 0.65f));
    } else {
        capsule(painter, rect(), Theme::surfaceHi, Theme::border);
    }
    // The capsule is finished before QLabel draws the name over it with its own painter.
    painter.end();
    QLabel::paintEvent(event);
}

void TemplatePill::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onApply_) {
        onApply_();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// Apply in the menu runs the same handler as a left click.
void TemplatePill::contextMenuEvent(QContextMenuEvent* event) {
    popUpPresetMenu(
        this, "templatePillMenu", event->globalPos(), [this] { onApply_(); },
        [this] { onRename_(); }, [this] { onDelete_(); });
}

}  // namespace lumetra
