/*
 * Draws toolbar buttons as capsules holding a symbol and a word. The shared base measures and
 * paints, and asks the concrete button for its fill, border and content colours at each paint, so
 * a state change needs only a repaint. Two of the buttons run a given action on a click; the third
 * opens a menu that setTemplates rebuilds from the list it is given.
 */
#include "UI/Controls/Qt/PresetButtons.h"

#include "Styles/PipelineTemplate.h"
#include "UI/Controls/PipelineControlRules.h"
#include "UI/Controls/Qt/ControlsPaint.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace lumetra {

using namespace ControlsPaint;
namespace Rules = PipelineControlRules;

namespace {

QIcon symbolIcon(std::string_view name, Color tint) {
    QPixmap pixmap(28, 28);
    // A new pixmap starts with undefined content, so it has to be cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 on each side keeps smoothed edges from being cut off at the pixmap's border.
    ShowIcons::draw(painter, name, QRectF(2, 2, 24, 24), toQColor(tint));
    return QIcon(pixmap);
}

}  // namespace

StackCapsuleButton::StackCapsuleButton(std::string symbol, int symbolSide, int spacing,
                                       const QString& word, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)), symbolSide_(symbolSide), spacing_(spacing) {
    setText(word);
    setFont(face(10, QFont::Bold, 1));
    setCursor(Qt::PointingHandCursor);
    // Needs the word, the font and both symbol measures in place. The size is then fixed, so a
    // later change of text would not resize the button.
    setFixedSize(sizeHint());
}

// A word of 40 by 13 with a symbol of 11 and spacing of 5 gives 11 + 5 + 40 + 22 = 78 wide and 13
// + 14 = 27 high.
QSize StackCapsuleButton::sizeHint() const {
    const QSize word = fontMetrics().size(Qt::TextSingleLine, text());
    return {symbolSide_ + spacing_ + word.width() + 22, std::max(word.height(), symbolSide_) + 14};
}

// Replaces QToolButton's painting entirely, so the style draws no frame or menu arrow.
void StackCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    capsule(painter, rect(), fill(), border());
    const Color content = foreground();
    const QSize word = fontMetrics().size(Qt::TextSingleLine, text());
    // Centres symbol, gap and word as one block: 56 of content in a width of 78 starts at 11.
    const double left = (width() - (symbolSide_ + spacing_ + word.width())) / 2.0;
    ShowIcons::draw(painter, symbol_,
                    QRectF(left, (height() - symbolSide_) / 2.0, symbolSide_, symbolSide_),
                    toQColor(content));
    painter.setPen(toQColor(content));
    painter.setFont(font());
    painter.drawText(QRectF(left + symbolSide_ + spacing_, 0, word.width() + 2, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

TemplateMenuButton::TemplateMenuButton(std::function<void(const PipelineTemplate&)> onApply,
                                       QWidget* parent)
    : StackCapsuleButton("square.grid.2x2", 10, 6, "PRESETS", parent),
      onApply_(std::move(onApply)),
      menu_(new QMenu(this)) {
    setObjectName("presetsMenuButton");
    menu_->setObjectName("presetsMenu");
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(qstring(Rules::presetsMenuTooltip));
    // Starts disabled or enabled by the same rule as later updates, with the placeholder entry
    // already in the menu if the rule rejects an empty list.
    setTemplates({}, std::nullopt);
}

void TemplateMenuButton::setTemplates(const std::vector<PipelineTemplate>& templates,
                                      const std::optional<UUID>& currentID) {
    // Also deletes the old entries, which the menu owns, and their connections with them.
    menu_->clear();
    hasTemplates_ = Rules::presetMenuEnabled(templates);
    if (!hasTemplates_) {
        menu_->addAction(qstring(Rules::noPresetsMenuText))->setEnabled(false);
    }
    for (const auto& preset : templates) {
        const bool current = currentID && preset.id == *currentID;
        // The name stays the operator's text: menus never read it as markup or a mnemonic.
        QString name = qstring(preset.name);
        // Doubling keeps the sign visible: R&B is stored as R&&B and shown as R&B.
        name.replace('&', "&&");
        QAction* entry = menu_->addAction(
            symbolIcon(current ? "checkmark.circle.fill" : "circle", Theme::text), name);
        entry->setCheckable(true);
        entry->setChecked(current);
        // Ties the entry to its preset by id, since two presets could share a name.
        entry->setProperty("presetID", QString::fromStdString(preset.id.string()));
        // Captures a copy, because the caller's list need not live until the entry is chosen.
        connect(entry, &QAction::triggered, this, [this, preset] { onApply_(preset); });
    }
    setEnabled(hasTemplates_);
    update();
}

// Follows the template list rather than isEnabled(), so disabling a parent widget does not fade
// the content.
Color TemplateMenuButton::foreground() const {
    return hasTemplates_ ? Theme::text : Theme::textFaint;
}
Color TemplateMenuButton::fill() const {
    return Theme::surfaceHi;
}
std::optional<Color> TemplateMenuButton::border() const {
    return Theme::border;
}

SaveTemplateButton::SaveTemplateButton(std::function<void()> action, QWidget* parent)
    : StackCapsuleButton("plus.circle.fill", 11, 5, "SAVE", parent) {
    setObjectName("saveTemplateButton");
    setToolTip(qstring(Rules::saveTooltip));
    // The lambda takes no argument and so drops the checked flag that clicked sends.
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
}

Color SaveTemplateButton::foreground() const {
    return Theme::onAccent;
}
Color SaveTemplateButton::fill() const {
    return Theme::brandBlue;
}
// No value means that the capsule is drawn without an outline.
std::optional<Color> SaveTemplateButton::border() const {
    return std::nullopt;
}

ResetLiveStackButton::ResetLiveStackButton(std::function<void()> action, QWidget* parent)
    : StackCapsuleButton("arrow.counterclockwise", 11, 5, "RESET", parent) {
    setObjectName("resetLiveStackButton");
    setToolTip(qstring(Rules::resetTooltip));
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
}

// Read at each paint; Qt repaints a widget when its enabled state changes, so the colours follow
// without extra code.
Color ResetLiveStackButton::foreground() const {
    return isEnabled() ? Theme::text : Theme::textDisabled;
}
Color ResetLiveStackButton::fill() const {
    return Theme::surfaceHi;
}
std::optional<Color> ResetLiveStackButton::border() const {
    return isEnabled() ? Theme::borderStrong : Theme::border;
}

}  // namespace lumetra
