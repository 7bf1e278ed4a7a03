/*
 * Supplies the shared drawing and widget helpers of the pipeline controls. Colours come in as
 * Color and are turned into Qt colours at the point of use, and text reaches labels as plain text.
 * Painting helpers work on the caller's painter: capsule restores its state, while activeBadge
 * leaves its font and pen behind. Widgets and menus made here belong to the parent passed in, or
 * to the layout's widget once a parentless label is added to one.
 */
#include "UI/Controls/Qt/ControlsPaint.h"

#include "Platform/Text/UnicodeText.h"
#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/OnScreenPopup.h"
#include "UI/Kit/Theme.h"

#include <QFontMetrics>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWidgetAction>

namespace lumetra {

namespace ControlsPaint {

// Rounds to the nearest whole pixel, halves upwards: 8.5 becomes 9. Tracking is in pixels between
// letters, and 0 leaves the font's own spacing.
QFont face(double pixelSize, QFont::Weight weight, double tracking, bool monospaced) {
    QFont font = monospaced ? QFont("monospace") : QFont();
    if (monospaced) {
        // The hint lets Qt pick another fixed-width font where no family has the name "monospace".
        font.setStyleHint(QFont::Monospace);
    }
    font.setPixelSize(int(pixelSize + 0.5));
    font.setWeight(weight);
    if (tracking > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

// With no radius the corners round by half the height. Save and restore keep the pen, brush and
// antialiasing from leaking into the caller's later drawing.
void capsule(QPainter& painter, const QRectF& bounds, std::optional<Color> fill,
             std::optional<Color> border, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = radius > 0 ? radius : bounds.height() / 2;
    if (fill) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, r, r);
        painter.fillPath(shape, toQColor(*fill));
    }
    if (border) {
        // A 1 px pen is centred on its path, so insetting by half a pixel keeps the whole stroke
        // inside the bounds. The radius shrinks by the same half, 6 to 5.5, so that the border
        // follows the fill's corners.
        const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        const double innerRadius = radius > 0 ? std::max(0.0, radius - 0.5) : inner.height() / 2;
        QPainterPath outline;
        outline.addRoundedRect(inner, innerRadius, innerRadius);
        painter.setPen(QPen(toQColor(*border), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
    painter.restore();
}

QLabel* plainLabel(const QString& text, const QFont& font, Color colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so markup in a name is shown as typed and never interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColour(*label, colour);
    return label;
}

void setLabelColour(QLabel& label, Color colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    label.setPalette(palette);
}

QString upper(std::string_view text) {
    return QString::fromStdString(UnicodeText::uppercasedUTF8(text));
}

// Passes the length because a string_view need not end in a null.
QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

Color withOpacity(Color colour, float opacity) {
    colour.alpha *= opacity;
    return colour;
}

namespace {

// A QWidgetAction's label: hover highlight, click triggers the action and closes the menu.
class DestructiveItem final : public QLabel {
public:
    DestructiveItem(const QString& text, QWidgetAction* action, QMenu* menu)
        : QLabel(menu), action_(action), menu_(menu) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setObjectName("destructiveMenuItem");
        setStyleSheet(
            "QLabel { color: #ff453a; padding: 4px 22px; } QLabel:hover { background: "
            "palette(highlight); color: white; }");
        setAttribute(Qt::WA_Hover);
    }

protected:
    // The label receives the release in place of the menu, so it must trigger and close by itself.
    // Triggering comes first, while the entry and the menu still exist, as a menu may be set to
    // delete itself on closing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        action_->trigger();
        menu_->close();
    }

private:
    QWidgetAction* action_;
    QMenu* menu_;
};

}  // namespace

// The menu owns the entry and the entry owns its label, so nothing needs freeing by the caller.
// The "destructive" property marks the entry for code that inspects the menu.
QAction* addDestructiveAction(QMenu& menu, const QString& text, std::function<void()> action) {
    auto* entry = new QWidgetAction(&menu);
    entry->setText(text);
    entry->setDefaultWidget(new DestructiveItem(text, entry, &menu));
    entry->setProperty("destructive", true);
    QObject::connect(entry, &QAction::triggered, &menu, [action = std::move(action)] { action(); });
    menu.addAction(entry);
    return entry;
}

// The menu deletes itself on closing, so the returned pointer must not be kept beyond that. Using
// the owner as context for Apply and Rename drops those connections if the owner goes first.
QMenu* popUpPresetMenu(QWidget* owner, const QString& objectName, const QPoint& at,
                       std::function<void()> apply, std::function<void()> rename,
                       std::function<void()> remove) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(objectName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("Apply", owner, std::move(apply));
    menu->addAction("Rename\u2026", owner, std::move(rename));
    menu->addSeparator();
    addDestructiveAction(*menu, "Delete", std::move(remove));
    OnScreenPopup::popUp(*menu, at);
    return menu;
}

// Deletion waits for the event loop, so a widget whose own click led here can finish its handler.
// Hiding first keeps the old widgets from showing among new ones until then. Deleting a widget's
// layout item does not delete the widget.
void clearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The badge is the number's width plus 5 px a side, and the result leaves a gap of 8. With right
// at 148 and a number 6 px wide, it spans 132 to 148 and returns 124.
double activeBadge(QPainter& painter, double right, double middle, long long count,
                   double pixelSize, Color accent) {
    const QFont badgeFont = face(pixelSize, QFont::Black);
    const QString number = QString::number(count);
    const QFontMetrics metrics(badgeFont);
    const double w = metrics.horizontalAdvance(number) + 10;
    const QRectF badge(right - w, middle - (metrics.height() + 2) / 2.0, w, metrics.height() + 2);
    capsule(painter, badge, accent, std::nullopt);
    painter.setFont(badgeFont);
    painter.setPen(toQColor(Theme::onAccent));
    painter.drawText(badge, Qt::AlignCenter, number);
    return badge.left() - 8;
}

QToolButton* capsuleSymbolButton(const std::string& symbol, Color tint, Color fill,
                                 const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(25, 21);
    button->setAccessibleName(label);
    // Tooltips may detect rich text, so a label holding markup characters is escaped here; the
    // accessible name takes it raw.
    button->setToolTip(label.toHtmlEscaped());
    const QColor background = toQColor(fill);
    button->setStyleSheet(QString("QToolButton { border: none; border-radius: 10px; background: "
                                  "rgba(%1,%2,%3,%4); }")
                              .arg(background.red())
                              .arg(background.green())
                              .arg(background.blue())
                              .arg(background.alphaF()));
    auto* view = new SymbolView(symbol, 11, tint, button);
    // Centres the 11 px symbol in the 25 by 21 button: (25 - 11) / 2 is 7 and (21 - 11) / 2 is 5.
    view->move(7, 5);
    return button;
}

}  // namespace ControlsPaint

SymbolView::SymbolView(std::string name, int side, Color tint, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), side_(side), tint_(tint) {
    setFixedSize(side, side);
    // Lets clicks through to whatever holds the symbol, such as the button it sits on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Repaints only on a real change, so callers may set the same symbol repeatedly at no cost in
// painting; setTint does likewise.
void SymbolView::setSymbol(std::string name) {
    if (name != name_) {
        name_ = std::move(name);
        update();
    }
}

void SymbolView::setTint(Color tint) {
    if (!(tint == tint_)) {
        tint_ = tint;
        update();
    }
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ShowIcons::draw(painter, name_, QRectF(rect()), toQColor(tint_));
}

}  // namespace lumetra
